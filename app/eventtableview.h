#ifndef EVENTTABLEVIEW_H
#define EVENTTABLEVIEW_H

#include <QString>
#include <QTableWidget>

// The event table: while it has no rows, a hint in its middle (where
// scanners send to, what to do first); a cell's tooltip holds its text when
// the column cuts it, and what the cell's own tooltip says (why a failed
// exchange failed).
class EventTableView : public QTableWidget
{
    Q_OBJECT

public:
    explicit EventTableView(QWidget *parent = nullptr);

    void setHint(const QString &text);
    QString hint() const { return hintText; }
    // What a tooltip over `index` shows; empty for none.
    QString toolTipAt(const QModelIndex &index) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    QString hintText;
};

#endif // EVENTTABLEVIEW_H
