#pragma once

#include <QSpinBox>
#include <QString>

// A settings dialog's spin box from 0 to max, named for tests and showing its design value.
inline QSpinBox *namedSpinBox(QWidget *parent, const char *name, int max, int design)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QString::fromUtf8(name));
    s->setRange(0, max);
    s->setValue(design);
    return s;
}
