#pragma once

#include <QWidget>

class QLabel;

// Shown while the start-up connection is made.
class Tshowcntingw final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tshowcntingw)

public:
    explicit Tshowcntingw(QWidget *parent = nullptr);
    void setTarget(const QString &host, const QString &port);
    QString labelText() const;

private:
    QLabel *m_label;
};
