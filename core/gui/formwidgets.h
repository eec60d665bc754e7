#pragma once

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <utility>

#include <QHeaderView>
#include <QLineEdit>
#include <QList>
#include <QModelIndex>
#include <QSet>
#include <QSpinBox>
#include <QString>
#include <QTableView>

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

// Keeps a field at least as wide as sample in its font (with the frame and the text margins), so
// that a value of that size shows whole however tightly its layout is squeezed.
inline void fitToContent(QLineEdit *field, const QString &sample)
{
    const QMargins m = field->textMargins();
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance(sample) + m.left() + m.right() + 16);
}

// Every column as wide as its title and the values of the given cells (a list of rows per
// column), up to maxWidth (longer texts are elided; the grid scrolls sideways), so that no column
// is cut to a few letters. The first fill that has rows sizes every column; later fills only widen
// a column whose values grew, so that a width the operator set stays. A grid that changes a few
// cells of many names just those, which keeps a refresh of a long list from measuring every cell
// again; and a text a column shows many times ("离线" down a thousand rows) is measured once, as
// the grids here show plain texts whose size depends on the text alone.
inline void fitColumnCells(QTableView *grid, const QList<QList<int>> &rowsOfColumn, int maxWidth = 320)
{
    const char *const fitted = "brimloColumnsFitted";
    const bool first = !grid->property(fitted).toBool();
    QHeaderView *header = grid->horizontalHeader();
    const QAbstractItemModel *model = grid->model();
    for (int c = 0; c < header->count(); ++c) {
        int values = 0;
        if (c < rowsOfColumn.size()) {
            QSet<QString> measured;
            for (int r : rowsOfColumn.at(c)) {
                const QModelIndex index = model->index(r, c);
                const QString text = index.data().toString();
                if (measured.contains(text))
                    continue;
                measured.insert(text);
                values = std::max(values, grid->sizeHintForIndex(index).width());
            }
        }
        const int needed = std::min(std::max(values, header->sectionSizeHint(c)), maxWidth);
        if (first || grid->columnWidth(c) < needed)
            grid->setColumnWidth(c, needed);
    }
    if (model && model->rowCount() > 0)
        grid->setProperty(fitted, true);
}

// The same over every cell of the given rows.
inline void fitColumns(QTableView *grid, const QList<int> &rows, int maxWidth = 320)
{
    const int columns = grid->horizontalHeader()->count();
    fitColumnCells(grid, QList<QList<int>>(columns, rows), maxWidth);
}

// The same over every row of the grid.
inline void fitColumns(QTableView *grid, int maxWidth = 320)
{
    QList<int> rows;
    for (int r = 0, n = grid->model() ? grid->model()->rowCount() : 0; r < n; ++r)
        rows.append(r);
    fitColumns(grid, rows, maxWidth);
}
