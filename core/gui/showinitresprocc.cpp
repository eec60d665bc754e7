#include "core/gui/showinitresprocc.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

Tshowinitresw::Tshowinitresw(int count, QWidget *parent)
    : QDialog(parent)
    , m_name(new QLabel(this))
    , m_value(new QLabel(this))
    , m_progress(new QProgressBar(this))
{
    m_progress->setRange(0, qMax(count, 0));
    m_progress->setValue(0);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_name);
    layout->addWidget(m_value);
    layout->addWidget(m_progress);
}

void Tshowinitresw::showItem(int index, const QString &name, const QString &value)
{
    m_name->setText(name);
    m_value->setText(value);
    m_progress->setValue(qMin(index + 1, m_progress->maximum()));
    // The start runs on the main thread without returning to the event loop: paint now.
    if (isVisible())
        repaint();
}

QString Tshowinitresw::nameText() const
{
    return m_name->text();
}

QString Tshowinitresw::valueText() const
{
    return m_value->text();
}

int Tshowinitresw::progressValue() const
{
    return m_progress->value();
}

int Tshowinitresw::progressMaximum() const
{
    return m_progress->maximum();
}

void installShowInitResWindow(TBaseModuleDist_class &dist)
{
    dist.setInitProgressFactory([](int count) -> std::unique_ptr<TInitProgress> {
        auto w = std::make_unique<Tshowinitresw>(count);
        w->show();
        return w;
    });
}
