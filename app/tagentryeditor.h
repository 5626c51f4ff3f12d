#ifndef TAGENTRYEDITOR_H
#define TAGENTRYEDITOR_H

#include "protocol/outaction.h"
#include "protocol/uidtext.h"
#include "runtime/settingsfile.h"

#include <QDialog>
#include <QString>

QT_BEGIN_NAMESPACE
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
QT_END_NAMESPACE

class TagSettings;

// Edits one tag entry: its UID and the type of tag it is for, its action
// text and its outputs, each with only the outputs, states and durations
// that an output command carries. As the user types it shows the lines the
// INI file will get, the frame the scanner will get, and what would be
// ignored and why; a UID that no scan ever shows, or a duration no output
// lasts, cannot be saved.
class TagEntryEditor : public QDialog
{
    Q_OBJECT

public:
    explicit TagEntryEditor(const TagSettings *settings, QWidget *parent = nullptr);

    // Fills the editor with the entry of `uid`, or with `uid` alone when it
    // has none; an empty `uid` starts a new entry. `uidType` is the type as
    // the event table names it ("Barcode"); without one the type is guessed
    // from the UID, and follows what is typed until the user picks one.
    void load(const QString &uid, const QString &uidType = QString());
    // The UID of the entry being edited, empty for a new one.
    QString previousUid() const { return editedUid; }
    TagEntry entry() const;
    UidType uidType() const;

signals:
    // The user asks for a scan of the UID as it stands now.
    void testEventRequested(const QString &uid, UidType type);

private slots:
    void addOutput();
    void removeOutput();
    void uidTyped();
    void updatePreview();

private:
    friend class TestTagEditor;

    void appendOutput(const OutAction &output);
    void setUidType(UidType type);
    QString action() const;

    const TagSettings *const settings;
    QString editedUid;
    QString loadNote; // how the stored action differs from what the controls show
    bool typeChosen = false;
    QLineEdit *uidEdit;
    QComboBox *typeBox;
    QLabel *uidWarning;
    QLineEdit *textEdit;
    QTableWidget *outputTable;
    QPushButton *addButton;
    QPushButton *removeButton;
    QPlainTextEdit *iniPreview;
    QLabel *framePreview;
    QLabel *reasons;
    QDialogButtonBox *buttons;
    QPushButton *testButton;
};

#endif // TAGENTRYEDITOR_H
