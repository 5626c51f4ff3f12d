#ifndef TAGENTRYEDITOR_H
#define TAGENTRYEDITOR_H

#include "protocol/outaction.h"
#include "runtime/settingsfile.h"

#include <QDialog>
#include <QString>

QT_BEGIN_NAMESPACE
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
QT_END_NAMESPACE

class TagSettings;

// Edits one tag entry: its UID, its action text and its outputs, each with
// only the outputs, states and durations that an output command carries.
// As the user types it shows the lines the INI file will get, the frame the
// scanner will get, and what would be ignored and why.
class TagEntryEditor : public QDialog
{
    Q_OBJECT

public:
    // The durations one record carries: 1 to 255 units of 100 ms.
    static constexpr int MinDuration = 1;
    static constexpr int MaxDuration = 255;

    explicit TagEntryEditor(const TagSettings *settings, QWidget *parent = nullptr);

    // Fills the editor with the entry of `uid`, or with `uid` alone when it
    // has none; an empty `uid` starts a new entry.
    void load(const QString &uid);
    // The UID of the entry being edited, empty for a new one.
    QString previousUid() const { return editedUid; }
    TagEntry entry() const;

private slots:
    void addOutput();
    void removeOutput();
    void updatePreview();

private:
    friend class TestTagEditor;

    void appendOutput(const OutAction &output);
    QString action() const;

    const TagSettings *const settings;
    QString editedUid;
    QString loadNote; // how the stored action differs from what the controls show
    QLineEdit *uidEdit;
    QLineEdit *textEdit;
    QTableWidget *outputTable;
    QPushButton *addButton;
    QPushButton *removeButton;
    QLabel *iniPreview;
    QLabel *framePreview;
    QLabel *reasons;
    QDialogButtonBox *buttons;
};

#endif // TAGENTRYEDITOR_H
