#pragma once

#include <QDialog>

#include "core/modules/baseModuledistc.h"

class QLabel;
class QProgressBar;

// Shows the start of the bindings: one step per binding with its name and kind.
class Tshowinitresw final : public QDialog, public TInitProgress
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tshowinitresw)

public:
    explicit Tshowinitresw(int count, QWidget *parent = nullptr);

    void showItem(int index, const QString &name, const QString &value) override;

    QString nameText() const;
    QString valueText() const;
    int progressValue() const;
    int progressMaximum() const;

private:
    QLabel *m_name;
    QLabel *m_value;
    QProgressBar *m_progress;
};

// Makes StartAllBindService of dist show Tshowinitresw. Main thread.
void installShowInitResWindow(TBaseModuleDist_class &dist);
