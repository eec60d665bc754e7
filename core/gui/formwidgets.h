#pragma once

#include <initializer_list>
#include <limits>
#include <utility>

#include <QSpinBox>
#include <QString>

#include "core/helpers/portrange.h"

// A settings dialog's spin box from 0 to max, named for tests and showing its design value.
inline QSpinBox *namedSpinBox(QWidget *parent, const char *name, int max, int design)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QString::fromUtf8(name));
    s->setRange(0, max);
    s->setValue(design);
    return s;
}

// A port field. It shows a stored number as it is and takes any typed one: a spin box ranged
// 1..65535 would clamp a stored 0 or 70000 without a word. The dialog refuses what is no port
// when it is confirmed (portFieldRefusal).
inline QSpinBox *portSpinBox(QWidget *parent, const char *name, int design)
{
    return namedSpinBox(parent, name, std::numeric_limits<int>::max(), design);
}

// The refusal of the first field that holds no port in 1..65535, led by its caption; empty when
// every field holds one.
inline QString portFieldRefusal(std::initializer_list<std::pair<QString, const QSpinBox *>> fields)
{
    for (const auto &[caption, field] : fields) {
        QString refusal;
        if (!portOf(field->value(), PortZero::Refused, &refusal))
            return caption + refusal;
    }
    return {};
}
