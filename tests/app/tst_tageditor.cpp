/*
 * Drives the whole program window through its tag list, entry editor and event table, and checks
 * what a change does in the places where it counts. Each test writes the INI file first and then
 * builds an OvdMain, which starts from what that file holds. Changes go in through clicks and
 * typed keys, through the tag editor's own calls or by rewriting the file. They are then looked
 * for in the bytes a scanner gets over TCP, in the saved file, in the host's table and in the
 * texts on screen. The INI file at iniPath() is shared by all tests, so it is removed before each
 * one.
 */
#include "appfixture.h"
#include "app/ovdmain.h"
#include "host/ovdhost.h"
#include "app/programlook.h"
#include "app/tageditor.h"
#include "app/eventtable.h"
#include "app/tagentryeditor.h"
#include "host/tagsettings.h"
#include "support/testmain.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdio>

using namespace AppFixture;

// Qt Test runs the private slots in the order of their declaration, and a slot whose name ends in
// _data supplies the rows for the one named without it. The helpers are under plain private
// because a slot there would be taken for a test.
class TestTagEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before each data row too, not just once per test function, so no row sees
    // the entries that the row before it has saved.
    void init();

    void changesReachTheNextScannerAndOnlyTheirLines_data();
    void changesReachTheNextScannerAndOnlyTheirLines();
    void entryEditorNotes_data();
    void entryEditorNotes();
    void durationsOutsideWhatAnOutputLastsAreRefused();
    void tagsOpensOnlyTheList();
    void rowOpensEditorForItsUid_data();
    void rowOpensEditorForItsUid();
    void barcodeOfARowGetsItsOwnAnswer();
    void deletionsCanBeUndone();
    void searchFiltersTheList_data();
    void searchFiltersTheList();
    void csvImportTakesWhatCanBeUsedAndSaysWhyNot();
    void csvExportReadsBack();
    void testEventGivesARowAndItsAnswer();
    void failedSaveIsShownAndTheChangeHolds();
    void handEditsAreReadAgainOwnSavesAreNot();

private:
    static quint16 listeningPort(const OvdMain &window);
    static QByteArray exchange(quint16 port, int answerSize,
                               const QByteArray &notification = barcodeNotification());
    static QStringList shownUids(const TagEditor *editor);
    static void fillEntry(TagEntryEditor *editor, const QString &uid, const QString &text,
                          const QVector<QPair<int, double>> &outputs);
};

// The host opens its port while the event loop runs, so this waits up to 10 s for the outcome to
// leave Pending. The outcome is held by reference, so the lambda sees it change. A timeout and a
// failed listen both give 0, which callers must check before they connect.
quint16 TestTagEditor::listeningPort(const OvdMain &window)
{
    const ListenOutcome &outcome = window.host->listenOutcome();
    if (!QTest::qWaitFor([&] { return outcome.state() != ListenOutcome::Pending; }, 10000))
        return 0;
    return outcome.state() == ListenOutcome::Listening ? outcome.port() : 0;
}

// One scanner exchange: the barcode 123456 unless told otherwise, and what comes back, read until
// `answerSize` bytes are there or the scanner gives up.
QByteArray TestTagEditor::exchange(quint16 port, int answerSize, const QByteArray &notification)
{
    // The socket's waitFor calls block without running this thread's event loop. What the server's
    // work queues for the widgets is therefore delivered only after this returns, which is why
    // callers wait for new table rows with QTRY macros.
    QTcpSocket scanner;
    scanner.connectToHost(QHostAddress::LocalHost, port);
    // The error text takes the place of an answer, so a comparison with an expected frame fails
    // instead of waiting for bytes that cannot come.
    if (!scanner.waitForConnected(10000))
        return "not connected: " + scanner.errorString().toUtf8();
    scanner.write(notification);
    QByteArray answer;
    // An answer may arrive in several pieces, so reading goes on until the expected size is there.
    // The 10 s apply to each wait, not to the whole answer. After a timeout or a closed connection
    // the bytes read so far are returned, and the caller's comparison shows how far the answer
    // got.
    while (answer.size() < answerSize && scanner.waitForReadyRead(10000))
        answer += scanner.readAll();
    return answer;
}

// The UIDs of the rows that the list shows.
QStringList TestTagEditor::shownUids(const TagEditor *editor)
{
    // The search hides rows and does not remove them, so rowCount() alone would count entries that
    // the user cannot see. Column 0 holds the UID, and the order is that of the list.
    QStringList uids;
    for (int row = 0; row < editor->list->rowCount(); ++row) {
        if (!editor->list->isRowHidden(row))
            uids.append(editor->list->item(row, 0)->text());
    }
    return uids;
}

// Types into the entry editor's widgets as a user would; each output is an
// index into the output list and a duration in seconds.
void TestTagEditor::fillEntry(TagEntryEditor *editor, const QString &uid, const QString &text,
                              const QVector<QPair<int, double>> &outputs)
{
    // clear() and then typed keys make the line edit emit textEdited as well as textChanged.
    // setText() would emit only textChanged and would miss whatever hangs on typing.
    editor->uidEdit->clear();
    QTest::keyClicks(editor->uidEdit, uid);
    editor->textEdit->clear();
    QTest::keyClicks(editor->textEdit, text);
    // The remove button works on the selected row. Taking row 0 each time empties the table
    // whatever its size, because the rows below move up.
    while (editor->outputTable->rowCount() > 0) {
        editor->outputTable->selectRow(0);
        QTest::mouseClick(editor->removeButton, Qt::LeftButton);
    }
    for (const auto &output : outputs) {
        QTest::mouseClick(editor->addButton, Qt::LeftButton);
        // A new output is appended, so it is the last row. Column 0 must hold the combo box with
        // the outputs and column 2 the spin box with the seconds. If a column held another widget,
        // the cast would give null and the call would crash. Column 1 is left at its default,
        // which the expected actions show as mode 0, "permanent" in words.
        const int row = editor->outputTable->rowCount() - 1;
        qobject_cast<QComboBox *>(editor->outputTable->cellWidget(row, 0))->setCurrentIndex(output.first);
        qobject_cast<QDoubleSpinBox *>(editor->outputTable->cellWidget(row, 2))->setValue(output.second);
    }
}

void TestTagEditor::initTestCase()
{
    applyProgramLook();
}

void TestTagEditor::init()
{
    removeConfig();
}

// An entry added, edited or deleted through the widgets answers the next
// scanner without a restart, and the file differs only in that entry's
// lines (the expected files are written out in full).
void TestTagEditor::changesReachTheNextScannerAndOnlyTheirLines_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("change"); // add, edit or delete
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("after");

    const QByteArray head = "; hand-written\n[General]\nLogging=false\n\n[Tags]\n";
    const QByteArray tail = "\n[GUI]\n# my widths\nEventTable.MaxRows=50\n";
    // The typed outputs {0, 1.0} and {4, 25.5} become LED-Green,0,10 and BUZZ,0,255, since
    // durations are stored in tenths of a second. In the frame they are 21 01 00 0A and 41 01 00
    // FF, after a count of 02. The new entry takes number 2 and goes right after the last entry.
    // Its action is quoted because it has commas, and no size line is added to a file that had
    // none.
    QTest::newRow("add")
        << head + "1\\UID=AA\n1\\Action=a_BUZZ ; keep\n" + tail << "add"
        << frame(QByteArray::fromHex("72 01 02 21 01 00 0A 41 01 00 FF"))
        << head + "1\\UID=AA\n1\\Action=a_BUZZ ; keep\n2\\Action=\"Ok_LED-Green,0,10_BUZZ,0,255\"\n2\\UID=123456\n"
               + tail;
    // Only the value of entry 2's action may change. The comment "; was" behind it stays, as do
    // the number and the order of the two lines, here with UID first, unlike in an added entry.
    QTest::newRow("edit")
        << head + "1\\UID=AA\n1\\Action=a_BUZZ\n2\\UID=123456\n2\\Action=Old_VIBR,0,5 ; was\n" + tail
        << "edit" << frame(QByteArray::fromHex("72 01 02 21 01 00 0A 41 01 00 FF"))
        << head + "1\\UID=AA\n1\\Action=a_BUZZ\n2\\UID=123456\n2\\Action=\"Ok_LED-Green,0,10_BUZZ,0,255\" ; was\n"
               + tail;
    // Deleting entry 1 moves UNKNOWN from number 2 to number 1 and lowers size from 2 to 1, so the
    // numbering has no gap. The scanner still sends 123456, which has no entry any more and gets
    // UNKNOWN's answer: one output, LED-Blue for 3 tenths.
    QTest::newRow("delete falls back to UNKNOWN")
        << head + "1\\UID=123456\n1\\Action=Old_VIBR,0,5\n2\\UID=UNKNOWN\n2\\Action=\"U_LED-Blue,0,3\"\nsize=2\n" + tail
        << "delete" << frame(QByteArray::fromHex("72 01 01 23 01 00 03"))
        << head + "1\\UID=UNKNOWN\n1\\Action=\"U_LED-Blue,0,3\"\nsize=1\n" + tail;
}

void TestTagEditor::changesReachTheNextScannerAndOnlyTheirLines()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, change);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, after);

    QVERIFY(writeIni(QString::fromUtf8(before)));
    OvdMain window(loopbackRun());
    const quint16 port = listeningPort(window);
    QVERIFY(port != 0);
    TagEditor *editor = window.tagEditor;
    TagEntryEditor *entryEditor = editor->entryEditor;

    if (change == QLatin1String("add")) {
        window.tagsAction->trigger();
        QTest::mouseClick(editor->addButton, Qt::LeftButton);
    } else {
        editor->show();
        // findItems looks through all columns, so the match has to be exact to hit the UID cell
        // alone. Its row is then selected, because the edit and remove buttons work on the
        // selection.
        const QList<QTableWidgetItem *> found = editor->list->findItems(QStringLiteral("123456"), Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        editor->list->selectRow(found.first()->row());
    }
    if (change == QLatin1String("delete")) {
        QTest::mouseClick(editor->removeButton, Qt::LeftButton);
    } else {
        if (change == QLatin1String("edit"))
            QTest::mouseClick(editor->editButton, Qt::LeftButton);
        QTRY_VERIFY(entryEditor->isVisible());
        // Blanks in the typed UID are dropped.
        fillEntry(entryEditor, QStringLiteral(" 123 456"), QStringLiteral("Ok"), {{0, 1.0}, {4, 25.5}});
        QTest::mouseClick(entryEditor->buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QVERIFY(!entryEditor->isVisible());
    }

    // The scanner is asked right after the click, with no reload or restart in between. Both sides
    // are compared as spaced hex so that a failure prints readable bytes.
    QCOMPARE(exchange(port, answer.size()).toHex(' '), answer.toHex(' '));
    // The whole file is compared, not only the entry, so a lost comment, blank line or foreign
    // section such as [GUI] fails the test as well. Nothing here waits for a save: the file is
    // expected to be complete once the scanner has its answer.
    QCOMPARE(readFile(iniPath()), after);
    // The list shows what is in effect.
    QCOMPARE(editor->list->rowCount(), window.host->tagSettings()->entries().size());
    if (change != QLatin1String("delete")) {
        const QList<QTableWidgetItem *> row = editor->list->findItems(QStringLiteral("123456"), Qt::MatchExactly);
        QCOMPARE(row.size(), 1);
        QCOMPARE(editor->list->item(row.first()->row(), 2)->text(),
                 QStringLiteral("LED-Green permanent 1.0 s, BUZZ permanent 25.5 s"));
    }
}

void TestTagEditor::entryEditorNotes_data()
{
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("type"); // picked by hand; empty: as guessed
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("outputs");
    QTest::addColumn<QString>("storedUid");
    QTest::addColumn<QString>("frameHex"); // "none" for no answer
    QTest::addColumn<QString>("note");     // a part of the note or of the UID's warning
    QTest::addColumn<bool>("canSave");

    // The first four rows pin down how the type shapes the stored UID. Typed in groups, e2 80 11
    // aa is taken for an EPC and loses its blanks and its small letters. deadbeef, though all hex
    // digits, is guessed to be a barcode and kept as typed; with EPC picked by hand it becomes
    // DEADBEEF.
    QTest::newRow("EPC in groups") << "e2 80 11 aa" << "" << "Ok" << 1 << "E28011AA"
                                   << "72 01 01 22 01 00 0A" << "" << true;
    QTest::newRow("barcode deadbeef") << "deadbeef" << "" << "Ok" << 1 << "deadbeef"
                                      << "72 01 01 22 01 00 0A" << "" << true;
    QTest::newRow("barcode without its blanks") << "hello world" << "" << "Ok" << 1 << "helloworld"
                                                << "72 01 01 22 01 00 0A" << "" << true;
    QTest::newRow("EPC picked for deadbeef") << "deadbeef" << "EPC" << "Ok" << 1 << "DEADBEEF"
                                             << "72 01 01 22 01 00 0A" << "" << true;
    QTest::newRow("action without '_'") << "AA" << "" << "Ok" << 0 << "AA" << "none"
                                        << "An action without '_' has no outputs" << true;
    QTest::newRow("'_' in the text") << "AA" << "" << "a_b" << 0 << "AA" << "72 01 01 22 01 00 0A"
                                     << "'_' ends the action text" << true;
    // This row and the three after it are refused: the OK button stays disabled and the note gives
    // the reason. The frame preview still shows an answer, because that comes from the action and
    // does not depend on the UID. In the half-byte row, "E2 80 1" leaves the five digits E2801,
    // and two digits make a byte.
    QTest::newRow("no UID") << "  " << "" << "Ok" << 1 << "" << "72 01 01 22 01 00 0A"
                            << "An empty UID matches no tag" << false;
    QTest::newRow("EPC with a non-hex letter") << "E2G0" << "EPC" << "Ok" << 1 << "E2G0"
                                               << "72 01 01 22 01 00 0A" << "'G' is none" << false;
    QTest::newRow("EPC with half a byte") << "E2 80 1" << "EPC+TID" << "Ok" << 1 << "E2801"
                                          << "72 01 01 22 01 00 0A" << "this one has 5" << false;
    QTest::newRow("UID of another entry") << "BB" << "" << "Ok" << 1 << "BB" << "72 01 01 22 01 00 0A"
                                          << "Another entry has the UID BB" << false;
}

void TestTagEditor::entryEditorNotes()
{
    QFETCH(QString, uid);
    QFETCH(QString, type);
    QFETCH(QString, text);
    QFETCH(int, outputs);
    QFETCH(QString, storedUid);
    QFETCH(QString, frameHex);
    QFETCH(QString, note);
    QFETCH(bool, canSave);

    QVERIFY(writeIni(QStringLiteral("[Tags]\n1\\UID=BB\n1\\Action=b_BUZZ\n")));
    OvdMain window(loopbackRun());
    TagEntryEditor *editor = window.tagEditor->entryEditor;
    // An empty UID opens the editor for a new entry. BB already has number 1 in the file, so the
    // INI preview further down must show the new one as number 2.
    window.tagEditor->editUid(QString());
    // The vector repeats the same output `outputs` times, so 0 gives an action without outputs.
    // List index 1 for 1.0 s is what the expected frames show as 22 01 00 0A.
    fillEntry(editor, uid, text, QVector<QPair<int, double>>(outputs, {1, 1.0}));
    if (!type.isEmpty()) {
        editor->typeBox->setCurrentText(type);
        // QComboBox emits activated only when the user picks an item, not when code sets the text.
        // Without this line the editor would not learn that the type was chosen by hand and could
        // go on guessing it from the UID.
        emit editor->typeBox->activated(editor->typeBox->currentIndex());
    }

    QCOMPARE(editor->entry().uid, storedUid);
    const QString shownFrame = editor->framePreview->text();
    if (frameHex == QLatin1String("none"))
        QCOMPARE(shownFrame, QStringLiteral("none"));
    else
        QVERIFY2(shownFrame.contains(frameHex, Qt::CaseInsensitive), qPrintable(shownFrame));
    // The note may stand in either label, so both are searched as one text. An empty note is found
    // in any text, so for those rows the frame, the stored UID and the button decide.
    const QString told = editor->uidWarning->text() + QLatin1Char('\n') + editor->reasons->text();
    QVERIFY2(told.contains(note), qPrintable(told));
    QCOMPARE(editor->buttons->button(QDialogButtonBox::Ok)->isEnabled(), canSave);
    if (canSave) {
        QVERIFY2(editor->iniPreview->toPlainText().contains(QStringLiteral("2\\UID=") + storedUid),
                 qPrintable(editor->iniPreview->toPlainText()));
    }
}

// Durations are typed in seconds and stored in tenths: 30 typed is 30 s,
// more than an output lasts, and is refused in words instead of becoming
// 3 s; the end values give the bytes 00 01 and 00 FF. The frame's words
// wrap only between outputs.
void TestTagEditor::durationsOutsideWhatAnOutputLastsAreRefused()
{
    QVERIFY(writeIni(QString()));
    OvdMain window(loopbackRun());
    TagEntryEditor *editor = window.tagEditor->entryEditor;
    window.tagEditor->editUid(QStringLiteral("AA"));
    fillEntry(editor, QStringLiteral("AA"), QStringLiteral("t"), {{5, 0.1}, {6, 1.0}});
    auto *second = qobject_cast<QDoubleSpinBox *>(editor->outputTable->cellWidget(1, 2));
    second->selectAll();
    QTest::keyClicks(second, QStringLiteral("30"));
    // The spin box has to accept 30 as typed. If its own range cut the value down, the user would
    // save a duration other than the one entered, and the editor could not explain the refusal.
    QCOMPARE(second->value(), 30.0);
    QVERIFY(!editor->buttons->button(QDialogButtonBox::Ok)->isEnabled());
    QVERIFY2(editor->reasons->text().contains(
                 QStringLiteral("Output 2 cannot last 30.0 s: an output lasts 0.1 s to 25.5 s")),
             qPrintable(editor->reasons->text()));

    second->selectAll();
    QTest::keyClicks(second, QStringLiteral("25.5"));
    QVERIFY(editor->buttons->button(QDialogButtonBox::Ok)->isEnabled());
    // 0.1 s is stored as 1 and 25.5 s as 255, the largest value that fits the single byte FF. Once
    // the bad value is corrected, OK is enabled again without any other step.
    QCOMPARE(editor->entry().action, QStringLiteral("t_VIBR,0,1_LOCK,0,255"));
    const QString shown = editor->framePreview->text();
    QVERIFY2(shown.contains(QStringLiteral("61 01 00 01 E1 01 00 FF")), qPrintable(shown));
    // The blanks inside one output's words are no-break spaces and the one after the comma is an
    // ordinary space, so a label can break the line only there.
    QVERIFY2(shown.endsWith(QStringLiteral(
                 "VIBR\u00a0permanent\u00a00.1\u00a0s, LOCK\u00a0permanent\u00a025.5\u00a0s")),
             qPrintable(shown));
}

void TestTagEditor::tagsOpensOnlyTheList()
{
    QVERIFY(writeIni(QString()));
    OvdMain window(loopbackRun());
    window.show();
    window.tagsAction->trigger();
    QTRY_VERIFY(window.tagEditor->isVisible());
    // Gives events that are still queued a chance to run, so that an entry editor opened a moment
    // after the list would be caught by the next check.
    QCoreApplication::processEvents();
    QVERIFY(!window.tagEditor->entryEditor->isVisible());
}

void TestTagEditor::rowOpensEditorForItsUid_data()
{
    QTest::addColumn<bool>("byMenu"); // else by Enter
    QTest::newRow("context menu") << true;
    QTest::newRow("Enter") << false;
}

void TestTagEditor::rowOpensEditorForItsUid()
{
    QFETCH(bool, byMenu);

    QVERIFY(writeIni(QStringLiteral("[Tags]\n1\\UID=123456\n1\\Action=\"Ok_LED-Green,2,15\"\n")));
    OvdMain window(loopbackRun());
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const quint16 port = listeningPort(window);
    QVERIFY(port != 0);
    // The scan is only there to put a row for 123456 into the event table, so what comes back is
    // not looked at closely.
    QVERIFY(!exchange(port, 11).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(window.eventTable->rowCount(), 1, 10000);

    if (byMenu) {
        // The rectangle's centre is a point inside row 0, in the coordinates that
        // customContextMenuRequested carries. Emitting the signal stands in for a right click, and
        // the handler must return with the menu still open, or the checks below would not be
        // reached.
        const QPoint inRow = window.eventTable->visualItemRect(window.eventTable->item(0, 2)).center();
        emit window.eventTable->customContextMenuRequested(inRow);
        QTRY_VERIFY(window.rowMenu->isVisible());
        QCOMPARE(window.rowMenu->actions().first()->text(), QStringLiteral("Give this tag an action…"));
        window.rowMenu->close();
        window.rowTagAction->trigger();
    } else {
        window.eventTable->setFocus();
        window.eventTable->setCurrentCell(0, 0);
        QTest::keyClick(window.eventTable, Qt::Key_Return);
    }

    TagEntryEditor *editor = window.tagEditor->entryEditor;
    QTRY_VERIFY(editor->isVisible());
    QCOMPARE(editor->uidEdit->text(), QStringLiteral("123456"));
    QCOMPARE(editor->typeBox->currentText(), QStringLiteral("Barcode"));
    QCOMPARE(editor->previousUid(), QStringLiteral("123456"));
    QCOMPARE(editor->textEdit->text(), QStringLiteral("Ok"));
    // The action is built anew from the widgets, so this shows that loading loses nothing: mode 2
    // and the 15 tenths come back as they stood in the file.
    QCOMPARE(editor->entry().action, QStringLiteral("Ok_LED-Green,2,15"));
    // What the user types next is the action, not more of the UID.
    QCOMPARE(editor->focusWidget(), static_cast<QWidget *>(editor->textEdit));
}

// A barcode made of hex digits is stored as scanned, so that its next scan
// gets the action given to its row instead of the default answer.
void TestTagEditor::barcodeOfARowGetsItsOwnAnswer()
{
    QVERIFY(writeIni(QString()));
    OvdMain window(loopbackRun());
    const quint16 port = listeningPort(window);
    QVERIFY(port != 0);
    // The UID goes out as the eight characters "deadbeef", not as the four bytes that these hex
    // digits could also mean. The table must therefore keep it in small letters, or the second
    // scan would not find its entry.
    const QByteArray deadbeef = frame(QByteArray::fromHex("22 00 01 00 00 00 00 C2 00 08") + "deadbeef");
    const QByteArray green = frame(QByteArray::fromHex("72 01 01 21 01 00 0A"));
    QVERIFY(!exchange(port, 11, deadbeef).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(window.eventTable->rowCount(), 1, 10000);

    window.eventTable->setCurrentCell(0, 0);
    window.rowTagAction->trigger();
    TagEntryEditor *editor = window.tagEditor->entryEditor;
    QTRY_VERIFY(editor->isVisible());
    QCOMPARE(editor->typeBox->currentText(), QStringLiteral("Barcode"));
    fillEntry(editor, QStringLiteral("deadbeef"), QStringLiteral("G"), {{0, 1.0}});
    QTest::mouseClick(editor->buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);

    // The same notification is sent again. The answer now comes from the new entry, with LED-Green
    // for 10 tenths, which shows that the stored UID equals the scanned one letter for letter.
    QCOMPARE(exchange(port, green.size(), deadbeef).toHex(' '), green.toHex(' '));
    QVERIFY2(readFile(iniPath()).contains("1\\UID=deadbeef\n"), readFile(iniPath()).constData());
}

// Each Delete can be undone, the latest first; the entry answers again and
// is back in the file.
void TestTagEditor::deletionsCanBeUndone()
{
    QVERIFY(writeIni(QStringLiteral("[Tags]\n1\\UID=AA\n1\\Action=a_BUZZ\n2\\UID=BB\n2\\Action=b_VIBR\n")));
    OvdMain window(loopbackRun());
    TagEditor *editor = window.tagEditor;
    // The list has to be on screen here, because isVisible() is false for a button whose window is
    // hidden, and the later check for a visible Undo button could not pass.
    editor->showList();
    QVERIFY(!editor->undoButton->isVisible());
    for (int i = 0; i < 2; ++i) {
        // AA goes first; BB then moves up to row 0 and goes second. Undo brings back BB before AA.
        editor->list->selectRow(0);
        QTest::mouseClick(editor->removeButton, Qt::LeftButton);
    }
    QCOMPARE(editor->list->rowCount(), 0);
    QVERIFY(!readFile(iniPath()).contains("UID"));
    QVERIFY(editor->undoButton->isVisible());

    QTest::mouseClick(editor->undoButton, Qt::LeftButton);
    QCOMPARE(shownUids(editor), QStringList{QStringLiteral("BB")});
    QCOMPARE(window.host->tagTable().lookup(QStringLiteral("BB")), QStringLiteral("b_VIBR"));
    QTest::mouseClick(editor->undoButton, Qt::LeftButton);
    // An undone entry is added at the end and does not return to its old place, so the order is
    // now BB, AA and the numbers in the file are swapped. With nothing left to undo, the button
    // disappears.
    QCOMPARE(shownUids(editor), (QStringList{QStringLiteral("BB"), QStringLiteral("AA")}));
    QVERIFY(!editor->undoButton->isVisible());
    const QByteArray saved = readFile(iniPath());
    QVERIFY2(saved.contains("1\\UID=BB") && saved.contains("2\\UID=AA") && saved.contains("a_BUZZ"),
             saved.constData());
}

void TestTagEditor::searchFiltersTheList_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("nothing") << "" << QStringList{"E28011606000020A1B2C3D4E", "deadbeef", "UNKNOWN"};
    // The UID in the file has 0A1B in capitals, so this row also shows that the search ignores
    // case.
    QTest::newRow("part of a UID") << "0a1b" << QStringList{"E28011606000020A1B2C3D4E"};
    QTest::newRow("action text") << "door" << QStringList{"deadbeef"};
    QTest::newRow("output word") << "LED-Blue" << QStringList{"UNKNOWN"};
    // "blink 2" does not occur in the file. It is found in the list's wording of mode 2, which
    // only the LOCK,2,30 of deadbeef uses.
    QTest::newRow("outputs in words") << "blink 2" << QStringList{"deadbeef"};
    QTest::newRow("no match") << "xyz" << QStringList{};
}

void TestTagEditor::searchFiltersTheList()
{
    QFETCH(QString, search);
    QFETCH(QStringList, shown);

    QVERIFY(writeIni(QStringLiteral("[Tags]\n1\\UID=E28011606000020A1B2C3D4E\n1\\Action=Pallet_BUZZ,0,5\n"
                                    "2\\UID=deadbeef\n2\\Action=Door open_LOCK,2,30\n"
                                    "3\\UID=UNKNOWN\n3\\Action=\"?_LED-Blue,0,3\"\n")));
    OvdMain window(loopbackRun());
    TagEditor *editor = window.tagEditor;
    editor->showList();
    // Row 1 is deadbeef. It is selected before the search text is typed, so that the filter may
    // hide the selected row; the remove button must then be enabled only in the cases that still
    // show it.
    editor->list->selectRow(1);
    QTest::keyClicks(editor->search, search);
    QCOMPARE(shownUids(editor), shown);
    // A hidden row is no selection to edit or delete.
    QCOMPARE(editor->removeButton->isEnabled(), shown.contains(QStringLiteral("deadbeef")));
}

// A small file with a good row, a bad UID, a bad action, an entry that is in
// effect already and one that an earlier row has; quoted cells with commas
// and quotes.
void TestTagEditor::csvImportTakesWhatCanBeUsedAndSaysWhyNot()
{
    QVERIFY(writeIni(QStringLiteral("[Tags]\n1\\UID=AA\n1\\Action=a_BUZZ\n")));
    OvdMain window(loopbackRun());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("tags.csv"));
    QFile csv(path);
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write("uid,action\r\n"
              "deadbeef,\"Door, left_LED-Green,0,10\"\r\n"
              "\" \",x_BUZZ\r\n"
              "CC,c_LED-Purple\r\n"
              "AA,other_BUZZ\r\n"
              "deadbeef,again_BUZZ\r\n"
              "E2 80 11 aa,\"Pallet \"\"7\"\"_VIBR,0,5\"\r\n");
    csv.close();

    TagEditor::ImportReport report;
    // The import succeeds as long as the file can be read. Refused lines are told in the report
    // and do not stop the lines after them, as the good last line shows.
    QVERIFY(window.tagEditor->importCsv(path, report));
    QCOMPARE(report.taken, 2);
    QCOMPARE(report.lines, (QStringList{
        QStringLiteral("Line 3: bad UID \" \": An empty UID matches no tag."),
        QStringLiteral("Line 4: bad action for CC: 'LED-Purple' is no output"),
        QStringLiteral("Line 5: duplicate: an entry has the UID AA already"),
        QStringLiteral("Line 6: duplicate: line 2 has the UID deadbeef"),
    }));
    QCOMPARE(shownUids(window.tagEditor),
             (QStringList{QStringLiteral("AA"), QStringLiteral("deadbeef"), QStringLiteral("E28011AA")}));
    QCOMPARE(window.host->tagTable().lookup(QStringLiteral("E28011AA")), QStringLiteral("Pallet \"7\"_VIBR,0,5"));
    // The two entries taken get the next numbers, 2 and 3, and the existing entry's lines stay as
    // they were. Quotes that are doubled in the CSV file are written with a backslash in the INI
    // file.
    QCOMPARE(readFile(iniPath()),
             QByteArray("[Tags]\n1\\UID=AA\n1\\Action=a_BUZZ\n"
                        "2\\Action=\"Door, left_LED-Green,0,10\"\n2\\UID=deadbeef\n"
                        "3\\Action=\"Pallet \\\"7\\\"_VIBR,0,5\"\n3\\UID=E28011AA\n"));

    TagEditor::ImportReport missing;
    QVERIFY(!window.tagEditor->importCsv(dir.filePath(QStringLiteral("none.csv")), missing));
    QVERIFY2(missing.lines.value(0).startsWith(QStringLiteral("Cannot read ")), qPrintable(missing.lines.value(0)));
}

void TestTagEditor::csvExportReadsBack()
{
    QVERIFY(writeIni(QStringLiteral("[Tags]\n1\\UID=deadbeef\n1\\Action=\"Door, left_LED-Green,0,10\"\n"
                                    "2\\UID=-1\n2\\Action=\"say \\\"hi\\\"_BUZZ\"\n")));
    OvdMain window(loopbackRun());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("tags.csv"));
    QString error;
    QVERIFY2(window.tagEditor->exportCsv(path, error), qPrintable(error));
    // Cells are quoted only if they need it: both actions have a comma or a quote, the UIDs have
    // neither. Lines end in CR LF.
    QCOMPARE(readFile(path), QByteArray("UID,Action\r\n"
                                        "deadbeef,\"Door, left_LED-Green,0,10\"\r\n"
                                        "-1,\"say \"\"hi\"\"_BUZZ\"\r\n"));

    // Into a program without entries, the file gives the same entries back.
    QVERIFY(writeIni(QString()));
    // Emptying the file alone leaves the old entries in memory until it is read again. Without
    // this call the import could find both UIDs in effect already and refuse the lines as
    // duplicates.
    window.host->tagSettings()->reload();
    TagEditor::ImportReport report;
    QVERIFY(window.tagEditor->importCsv(path, report));
    QCOMPARE(report.lines, QStringList());
    QCOMPARE(window.host->tagTable().lookup(QStringLiteral("deadbeef")), QStringLiteral("Door, left_LED-Green,0,10"));
    QCOMPARE(window.host->tagTable().lookup(QStringLiteral("-1")), QStringLiteral("say \"hi\"_BUZZ"));
}

// From the entry editor and from an event's row: the running server, which
// listens on every interface, gets a scan of that UID and type over
// loopback, its row shows in the table, and the status bar tells the
// answer in words.
void TestTagEditor::testEventGivesARowAndItsAnswer()
{
    QVERIFY(writeIni(QStringLiteral("[Tags]\n1\\UID=deadbeef\n1\\Action=\"G_LED-Green,0,10\"\n")));
    StartOptions options = loopbackRun();
    options.address = QStringLiteral("0.0.0.0");
    OvdMain window(options);
    QVERIFY(listeningPort(window) != 0);

    window.tagEditor->editUid(QStringLiteral("deadbeef"));
    TagEntryEditor *editor = window.tagEditor->entryEditor;
    QCOMPARE(editor->typeBox->currentText(), QStringLiteral("Barcode"));
    QTest::mouseClick(editor->testButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window.eventTable->rowCount(), 1, 10000);
    ScannerEvent event;
    QVERIFY(eventOfRow(window.eventTable, 0, event));
    QCOMPARE(event.scannerId, QStringLiteral("Test"));
    QCOMPARE(event.uidType, QStringLiteral("Barcode"));
    QCOMPARE(event.uid, QStringLiteral("deadbeef"));
    QCOMPARE(event.actionText, QStringLiteral("G"));
    // The words come from the answer, with 10 tenths told as 1.0 s. They are waited for
    // separately, since the row and the answer need not arrive at the same moment.
    QTRY_COMPARE_WITH_TIMEOUT(window.statusBar()->currentMessage(),
                              QStringLiteral("Test event deadbeef (Barcode): LED-Green permanent 1.0 s"), 10000);
    editor->reject();

    window.eventTable->setCurrentCell(0, 0);
    window.rowTestAction->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(window.eventTable->rowCount(), 2, 10000);
    // The newer event is in row 1, below the first. Here UID and type come from the event's row,
    // not from the entry editor, which has been closed.
    QVERIFY(eventOfRow(window.eventTable, 1, event));
    QCOMPARE(event.uid, QStringLiteral("deadbeef"));
    QCOMPARE(event.uidType, QStringLiteral("Barcode"));
}

// A directory in the INI file's place cannot be read or replaced, by root
// neither. The failure shows without blocking, and the new answer holds.
void TestTagEditor::failedSaveIsShownAndTheChangeHolds()
{
    QVERIFY(writeIni(QStringLiteral("[Tags]\n1\\UID=AA\n1\\Action=a_BUZZ\n")));
    OvdMain window(loopbackRun());
    const quint16 port = listeningPort(window);
    QVERIFY(port != 0);
    QVERIFY(QFile::remove(iniPath()));
    QVERIFY(QDir().mkdir(iniPath()));
    // A failing QVERIFY or QCOMPARE returns from the function at once, so the directory is removed
    // by a guard and not by a last line. If it stayed, the tests that follow could not write their
    // INI file in its place.
    const auto cleanup = qScopeGuard([] { QDir().rmdir(iniPath()); });

    QStringList told;
    connect(window.host->sink(), &MessageSink::message, this,
            [&told](MessageSink::Level level, const QString &text) {
                if (level == MessageSink::Warning)
                    told.append(text);
            });
    window.tagEditor->editUid(QStringLiteral("123456"));
    fillEntry(window.tagEditor->entryEditor, QStringLiteral("123456"), QStringLiteral("Ok"), {{0, 1.0}});
    QTest::mouseClick(window.tagEditor->entryEditor->buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);

    // No event loop runs between the click and this check, so the warning must be given during the
    // click, and only once. The pattern then asks for some text after the colon, so the message
    // has to carry a reason.
    QCOMPARE(told.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^Cannot save the tags to .*ovd\\.ini: \\S"))
                 .match(told.first())
                 .hasMatch(),
             qPrintable(told.first()));
    QCOMPARE(window.statusBar()->currentMessage(), told.first());
    const QList<QMessageBox *> boxes = window.findChildren<QMessageBox *>();
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first()->isVisible());
    // A modal box run from the click handler would hold up this test and the user until someone
    // closed it. The box is therefore expected to be open while the code goes on.
    QVERIFY(!boxes.first()->isModal());
    const QByteArray expected = frame(QByteArray::fromHex("72 01 01 21 01 00 0A"));
    // The file could not be written, so this answer can only come from the entries in memory. AA,
    // whose file is gone, must still be in effect there as well.
    QCOMPARE(exchange(port, expected.size()).toHex(' '), expected.toHex(' '));
    QCOMPARE(window.host->tagTable().lookup(QStringLiteral("AA")), QStringLiteral("a_BUZZ"));
}

// An editor that saves in place and one that writes a new file and renames
// it over the old one both reach the next scanner; the program's own save,
// which changes the same file, is not read back as an edit.
void TestTagEditor::handEditsAreReadAgainOwnSavesAreNot()
{
    const QString tags = QStringLiteral("[Tags]\n1\\UID=123456\n1\\Action=\"%1\"\nsize=1\n");
    const QByteArray blue = frame(QByteArray::fromHex("72 01 01 23 01 00 03"));
    const QByteArray green = frame(QByteArray::fromHex("72 01 01 21 01 00 0A"));
    QVERIFY(writeIni(tags.arg(QStringLiteral("B_LED-Blue,0,3"))));
    OvdMain window(loopbackRun());
    const quint16 port = listeningPort(window);
    QVERIFY(port != 0);
    // The spy is set up before the first change, so a reload caused by the program's own save
    // would be counted too.
    QSignalSpy reloads(window.host->tagSettings(), &TagSettings::reloaded);

    QVERIFY(window.host->tagSettings()->setEntry(
        QStringLiteral("123456"), TagEntry {QStringLiteral("123456"), QStringLiteral("G_LED-Green,0,10")}));
    QCOMPARE(exchange(port, green.size()).toHex(' '), green.toHex(' '));
    // Nothing to wait for but the absence of a reload: give it the second
    // in which a hand edit is read.
    QTest::qWait(1000);
    QCOMPARE(reloads.count(), 0);

    const QString replacement = iniPath() + QStringLiteral(".new");
    QFile file(replacement);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(tags.arg(QStringLiteral("B_LED-Blue,0,3")).toUtf8()) > 0);
    file.close();
    // std::rename replaces an existing target on POSIX systems, as editors that save through a new
    // file do, while QFile::rename refuses to overwrite one. The new file is closed first, so that
    // its text is complete when it takes the old name.
    QCOMPARE(std::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(iniPath()).constData()), 0);
    QTRY_COMPARE_WITH_TIMEOUT(reloads.count(), 1, 10000);
    const QString told = QStringLiteral("Tags reloaded from %1: 1 entries").arg(QDir::toNativeSeparators(iniPath()));
    // The signal's first argument is the list of lines to report. Here it has just the summary,
    // since the one entry is usable.
    QCOMPARE(reloads.at(0).at(0).toStringList(), QStringList{ told });
    QVERIFY2(window.statusBar()->currentMessage().startsWith(told), qPrintable(window.statusBar()->currentMessage()));
    QCOMPARE(exchange(port, blue.size()).toHex(' '), blue.toHex(' '));
    QCOMPARE(window.host->tagSettings()->entries().first().action, QStringLiteral("B_LED-Blue,0,3"));

    // In place, and the renamed file is watched as well as the old one was;
    // an action without '_' is told as the service tells it.
    QVERIFY(writeIni(tags.arg(QStringLiteral("LED-Blue,0,3"))));
    QTRY_COMPARE_WITH_TIMEOUT(reloads.count(), 2, 10000);
    const QStringList lines = reloads.at(1).at(0).toStringList();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(1), QStringLiteral("Tags entry 1 (UID 123456) gives no answer: its action has no '_'"));
    QCOMPARE(window.host->tagTable().lookup(QStringLiteral("123456")), QStringLiteral("LED-Blue,0,3"));
}

// The class with Q_OBJECT is declared in a .cpp file, so its generated code has to be included at
// the end, after the declaration.
OVD_TEST_WIDGETS_MAIN(TestTagEditor)
#include "tst_tageditor.moc"
