#ifndef TAGEDITOR_H
#define TAGEDITOR_H

#include <QDialog>
#include <QString>

QT_BEGIN_NAMESPACE
class QPushButton;
class QTableWidget;
QT_END_NAMESPACE

class TagEntryEditor;
class TagSettings;

// Every tag entry with its UID, its action text and its outputs in words;
// adds, edits and removes entries through `settings`, which applies and
// saves each change at once.
class TagEditor : public QDialog
{
    Q_OBJECT

public:
    explicit TagEditor(TagSettings *settings, QWidget *parent = nullptr);

public slots:
    // Shows the list and the entry editor for `uid`, prefilled with its
    // entry when it has one.
    void editUid(const QString &uid);

private slots:
    void refresh();
    void addEntry();
    void editSelected();
    void removeSelected();
    void entryAccepted();

private:
    friend class TestTagEditor;

    QString selectedUid() const;

    TagSettings *const settings;
    QTableWidget *list;
    QPushButton *addButton;
    QPushButton *editButton;
    QPushButton *removeButton;
    TagEntryEditor *entryEditor;
};

#endif // TAGEDITOR_H
