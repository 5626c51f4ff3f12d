#ifndef TAGEDITOR_H
#define TAGEDITOR_H

#include "protocol/uidtext.h"
#include "runtime/settingsfile.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVector>

QT_BEGIN_NAMESPACE
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
QT_END_NAMESPACE

class TagEntryEditor;
class TagSettings;

// Every tag entry with its UID, its action text and its outputs in words,
// filtered by what the search field holds; adds, edits and removes entries
// through `settings`, which applies and saves each change at once. A
// deletion can be undone; entries go to and come from CSV files.
class TagEditor : public QDialog
{
    Q_OBJECT

public:
    explicit TagEditor(TagSettings *settings, QWidget *parent = nullptr);

    // What importCsv() took and did not take, in words, for its report.
    struct ImportReport
    {
        int taken = 0;
        QStringList lines;
    };

    // Adds the entries of the CSV file at `path` that can be used; false,
    // with the reason in the report, when the file cannot be read.
    bool importCsv(const QString &path, ImportReport &report);
    bool exportCsv(const QString &path, QString &error) const;

public slots:
    // Shows the list.
    void showList();
    // Shows the list and the entry editor for `uid`, prefilled with its
    // entry when it has one; `uidType` as the event table names it, empty
    // when unknown.
    void editUid(const QString &uid, const QString &uidType = QString());

signals:
    void testEventRequested(const QString &uid, UidType type);

private slots:
    void refresh();
    void filter();
    void addEntry();
    void editSelected();
    void removeSelected();
    void undoRemoval();
    void entryAccepted();
    void chooseImport();
    void chooseExport();

private:
    friend class TestTagEditor;

    QString selectedUid() const;
    void updateButtons();

    TagSettings *const settings;
    QVector<TagEntry> removed; // the latest deletion last
    QLineEdit *search;
    QTableWidget *list;
    QPushButton *addButton;
    QPushButton *editButton;
    QPushButton *removeButton;
    QPushButton *testButton;
    QPushButton *importButton;
    QPushButton *exportButton;
    QLabel *removedLabel;
    QPushButton *undoButton;
    TagEntryEditor *entryEditor;
};

#endif // TAGEDITOR_H
