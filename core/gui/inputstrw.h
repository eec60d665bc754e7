#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// A one-line input: "确定" accepts, "取消" cancels.
class Tinputstrw final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tinputstrw)

public:
    explicit Tinputstrw(QWidget *parent = nullptr);

    // The language text of msgid becomes the edit's label.
    void SetInputmsg(const QString &msgid);
    QString inputText() const;

    QLabel *label = nullptr;
    QLineEdit *lbledt1 = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
};
