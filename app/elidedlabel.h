#ifndef ELIDEDLABEL_H
#define ELIDEDLABEL_H

#include <QLabel>
#include <QString>

// A one-line label that takes the room its layout leaves: a text longer than
// that ends in "…", and the tooltip holds the whole text.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return wholeText; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString wholeText;
};

#endif // ELIDEDLABEL_H
