#include "leastwindows.h"

TLeastWindow::TLeastWindow(const QString &caption, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(caption);
}
