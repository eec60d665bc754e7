#include "rservice/gui/rsrelayw.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "core/helpers/prompter.h"
#include "lua/luadatapoll.h"
#include "rservice/gui/rsoperatorjobs.h"
#include "rservice/rserviceserver.h"

namespace {

constexpr int kConsoleMaxLines = 1024;
constexpr int kTelnetMaxChars = 2048;

QLineEdit *labeledEdit(QWidget *parent, QHBoxLayout *row, const QString &caption)
{
    row->addWidget(new QLabel(caption, parent));
    auto *e = new QLineEdit(parent);
    row->addWidget(e);
    return e;
}

} // namespace

T远程控制台W::T远程控制台W(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("控制台信息"));
    auto *top = new QVBoxLayout(this);
    auto *panel = new QHBoxLayout;
    LE设备DEVUID = labeledEdit(this, panel, QStringLiteral("设备DEVUID："));
    LE设备名称 = labeledEdit(this, panel, QStringLiteral("设备名称："));
    bt暂停显示 = new QPushButton(QStringLiteral("暂停显示"), this);
    bt恢复显示 = new QPushButton(QStringLiteral("恢复显示"), this);
    bbt退出 = new QPushButton(QStringLiteral("退出"), this);
    panel->addWidget(bt暂停显示);
    panel->addWidget(bt恢复显示);
    panel->addWidget(bbt退出);
    top->addLayout(panel);
    M控制台 = new QPlainTextEdit(this);
    M控制台->setReadOnly(true);
    M控制台->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    top->addWidget(M控制台);
    connect(bbt退出, &QPushButton::clicked, this, &QDialog::close);
}

void T远程控制台W::绑定设备(const QString &devuid, const QString &name, int port)
{
    LE设备DEVUID->setText(devuid);
    LE设备名称->setText(name);
    G控制台监听端口 = port;
}

void T远程控制台W::更新消息(const QString &text)
{
    if (M控制台->document()->blockCount() > kConsoleMaxLines)
        M控制台->clear();
    QTextCursor c(M控制台->document());
    c.movePosition(QTextCursor::End);
    c.insertText(text);
    M控制台->verticalScrollBar()->setValue(M控制台->verticalScrollBar()->maximum());
}

void T远程控制台W::清空调试信息()
{
    M控制台->clear();
}

void T远程控制台W::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!G远程服务 || !m_jobs)
        return;
    const QString devuid = LE设备DEVUID->text();
    G远程服务->setConsoleWindowDevice(devuid);
    TRserviceserver *server = G远程服务;
    const int port = G控制台监听端口;
    // A start or stop under way refuses this one; its own outcome follows.
    m_jobs->start(QString::fromLatin1(kRsActConsole), [server, devuid, port] { rs_startdbgmsg(*server, devuid, port); },
                  [this, devuid](const QString &error) { startDone(devuid, error); });
}

void T远程控制台W::startDone(const QString &devuid, const QString &error)
{
    const bool showsIt = isVisible() && LE设备DEVUID->text() == devuid;
    if (!error.isEmpty()) {
        if (showsIt)
            G远程服务->setConsoleWindowDevice(QString());
        prompter().showError(error);
        return;
    }
    m_started = true;
    if (!showsIt) {
        // Closed (or bound to another device) while the device was being asked: stop it again.
        TRserviceserver *server = G远程服务;
        m_started = false;
        m_jobs->start(QString::fromLatin1(kRsActConsole), [server, devuid] { rs_stopdbgmsg(*server, devuid, 1); }, {});
    }
}

void T远程控制台W::hideEvent(QHideEvent *e)
{
    QDialog::hideEvent(e);
    stopDevice();
}

void T远程控制台W::stopDevice()
{
    if (!G远程服务)
        return;
    // The relay reads which device shows: from now on none, so late frames end their connection.
    G远程服务->setConsoleWindowDevice(QString());
    if (m_started && m_jobs) {
        TRserviceserver *server = G远程服务;
        const QString devuid = LE设备DEVUID->text();
        // Failures of the stop are not reported; the device's console connection ends either way.
        m_jobs->start(QString::fromLatin1(kRsActConsole), [server, devuid] { rs_stopdbgmsg(*server, devuid, 1); }, {});
    }
    m_started = false;
}

TRStelnet窗口::TRStelnet窗口(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Telnet管理"));
    auto *top = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("Telnet"), this);
    top->addWidget(Label1);
    auto *panel = new QHBoxLayout;
    Button1 = new QPushButton(QStringLiteral("关闭退出"), this);
    panel->addWidget(Button1);
    LE设备DEVUID = labeledEdit(this, panel, QStringLiteral("设备UID："));
    top->addLayout(panel);
    Memo1 = new QPlainTextEdit(this);
    Memo1->installEventFilter(this);
    top->addWidget(Memo1);
    StatusBar1 = new QStatusBar(this);
    top->addWidget(StatusBar1);
    connect(Button1, &QPushButton::clicked, this, [this] { actdiscloseExecute(); });
}

void TRStelnet窗口::绑定设备(const QString &devuid, const QString &, int port)
{
    LE设备DEVUID->setText(devuid);
    GRStelnet监听端口 = port;
}

void TRStelnet窗口::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!G远程服务 || !m_jobs)
        return;
    TRserviceserver *server = G远程服务;
    const QString devuid = LE设备DEVUID->text();
    const int port = GRStelnet监听端口;
    m_jobs->start(QString::fromLatin1(kRsActTelnet), [server, devuid, port] { rs_startrstelnet(*server, devuid, port); },
                  [](const QString &error) {
                      if (!error.isEmpty())
                          prompter().showError(error);
                  });
}

void TRStelnet窗口::actdiscloseExecute()
{
    close();
}

void TRStelnet窗口::appendToLastLine(const QString &piece)
{
    if (piece.isEmpty())
        return;
    QTextCursor c(Memo1->document());
    c.movePosition(QTextCursor::End);
    c.insertText(piece);
}

void TRStelnet窗口::更新消息(const QString &text)
{
    if (GTelnetData.size() > kTelnetMaxChars)
        GTelnetData.clear();
    GTelnetData += text;
    QString piece;
    for (const QChar ch : text) {
        if (ch == u'\n' && m_afterCr) {
            m_afterCr = false;
            continue;
        }
        m_afterCr = false;
        if (ch != u'\r') {
            piece += ch;
            continue;
        }
        appendToLastLine(piece);
        piece.clear();
        QTextCursor c(Memo1->document());
        c.movePosition(QTextCursor::End);
        c.insertBlock();
        m_afterCr = true;
        QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
        QCoreApplication::sendEvent(Memo1, &up);
    }
    appendToLastLine(piece);
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

bool TRStelnet窗口::eventFilter(QObject *watched, QEvent *e)
{
    if (watched != Memo1 || e->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, e);
    auto *k = static_cast<QKeyEvent *>(e);
    if (!e->spontaneous() && k->key() == Qt::Key_Up && k->text().isEmpty())
        return QDialog::eventFilter(watched, e); // the terminal's own line step
    QString typed = k->text();
    if (typed.isEmpty())
        return true;
    if (typed == QStringLiteral("\r"))
        typed = QStringLiteral("\n");
    if (GTelnet消息池)
        GTelnet消息池->设置公用字符串(typed);
    return true; // swallowed: only the device's echo shows
}
