#include <QApplication>

#include "tools/telnet/gui/telnetw.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    auto *window = new Ttelnetw(app.arguments().mid(1));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return app.exec();
}
