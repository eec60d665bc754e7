#include "tools/telnet/gui/telnetw.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextCursor>
#include <QVBoxLayout>

#include "core/helpers/ansicodec.h"
#include "tools/telnet/gui/showcntingw.h"
#include "tools/telnet/telnetclient.h"

Ttelnetw::Ttelnetw(const QStringList &arguments, QWidget *parent)
    : QWidget(parent),
      m_host(new QLineEdit(this)),
      m_port(new QSpinBox(this)),
      m_connect(new QPushButton(QStringLiteral("连接"), this)),
      m_close(new QPushButton(this)),
      m_actDisclose(new QAction(QStringLiteral("关闭退出"), this)),
      m_charsetGroup(new QGroupBox(QStringLiteral("Telnet文字内码"), this)),
      m_charset(new QComboBox(m_charsetGroup)),
      m_memo(new QPlainTextEdit(this)),
      m_client(std::make_unique<TelnetClient>())
{
    setObjectName(QStringLiteral("telnetw"));
    setWindowTitle(QStringLiteral("Telnet管理"));

    m_host->setObjectName(QStringLiteral("LabeledEdit1"));
    m_port->setObjectName(QStringLiteral("SpinEdit1"));
    m_port->setRange(0, 65535);
    m_port->setValue(23);
    m_connect->setObjectName(QStringLiteral("Button2"));
    m_close->setObjectName(QStringLiteral("Button1"));
    m_actDisclose->setObjectName(QStringLiteral("actdisclose"));
    m_close->setText(m_actDisclose->text());
    m_charsetGroup->setObjectName(QStringLiteral("GrSelTelnetCharset"));
    m_charset->setObjectName(QStringLiteral("SelTelnetCharSet"));
    m_charset->addItem(AnsiCodec::codePage(), int(TelnetCharset::Ansi));
    m_charset->addItem(QStringLiteral("UTF-8"), int(TelnetCharset::Utf8));
    m_charsetGroup->hide();
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setPlainText(QStringLiteral("请在<主机地址>内输入IP。<主机端口>内输入端口。然后单击连接。"));
    m_memo->installEventFilter(this);

    auto *hostLabel = new QLabel(QStringLiteral("主机地址："), this);
    hostLabel->setBuddy(m_host);
    auto *portLabel = new QLabel(QStringLiteral("主机端口："), this);
    portLabel->setBuddy(m_port);
    auto *top = new QHBoxLayout;
    top->addWidget(hostLabel);
    top->addWidget(m_host, 1);
    top->addWidget(portLabel);
    top->addWidget(m_port);
    top->addWidget(m_connect);
    top->addWidget(m_close);
    auto *charsetLayout = new QHBoxLayout(m_charsetGroup);
    charsetLayout->addWidget(m_charset);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_charsetGroup);
    layout->addWidget(m_memo, 1);
    resize(640, 420);

    connect(m_connect, &QPushButton::clicked, this, &Ttelnetw::Button2Click);
    connect(m_close, &QPushButton::clicked, m_actDisclose, &QAction::trigger);
    connect(m_actDisclose, &QAction::triggered, this, &Ttelnetw::actdiscloseExecute);
    connect(m_charset, &QComboBox::currentIndexChanged, this, &Ttelnetw::onCharsetChanged);
    // Emitted on the reader thread; the queued connection brings the bytes to this window.
    connect(m_client.get(), &TelnetClient::received, this, &Ttelnetw::onReceived, Qt::QueuedConnection);
    connect(m_client.get(), &TelnetClient::connectionClosed, this, [this](int session) {
        if (session == m_client->session())
            m_client->disconnectFromHost();
    }, Qt::QueuedConnection);

    m_charset->setCurrentIndex(0);
    if (arguments.size() >= 2) {
        const QString &host = arguments.at(0);
        bool ok = false;
        const uint port = arguments.at(1).toUInt(&ok);
        if (!ok || port == 0 || port > 65535) {
            clearMemo();
            addMemoLine(QStringLiteral("'%1' is not a valid port.").arg(arguments.at(1)));
            return;
        }
        Tshowcntingw showing;
        showing.setTarget(host, arguments.at(1));
        showing.show();
        // Paints the notice once; the connect below blocks for at most the time-out.
        QCoreApplication::processEvents();
        connectTelnet(host, quint16(port), true);
    }
}

Ttelnetw::~Ttelnetw() = default;

QString Ttelnetw::telnetServerIp() const
{
    return m_host->text();
}

void Ttelnetw::setTelnetServerIp(const QString &host)
{
    m_host->setText(host);
}

int Ttelnetw::telnetServerPort() const
{
    return m_port->value();
}

void Ttelnetw::setTelnetServerPort(int port)
{
    m_port->setValue(port);
}

bool Ttelnetw::isConnected() const
{
    return m_client->isConnected();
}

TelnetCharset Ttelnetw::charset() const
{
    return TelnetCharset(m_charset->currentData().toInt());
}

void Ttelnetw::clearMemo()
{
    m_memo->clear();
    m_screen.clear();
    m_decoder.reset();
}

void Ttelnetw::addMemoLine(const QString &text)
{
    m_memo->appendPlainText(text);
}

bool Ttelnetw::connectTelnet(const QString &host, quint16 port, bool sendWakeUp)
{
    clearMemo();
    SockResult r = m_client->connectTo(host, port, kConnectTimeoutMs);
    if (r.ok() && sendWakeUp)
        r = m_client->send(QByteArrayLiteral("a"));
    if (!r.ok()) {
        addMemoLine(r.text);
        return false;
    }
    setTelnetServerIp(host);
    setTelnetServerPort(port);
    return true;
}

void Ttelnetw::Button2Click()
{
    if (isConnected())
        m_client->disconnectFromHost();
    connectTelnet(telnetServerIp(), quint16(telnetServerPort()), true);
}

void Ttelnetw::actdiscloseExecute()
{
    m_client->disconnectFromHost();
    close();
}

void Ttelnetw::closeEvent(QCloseEvent *event)
{
    m_client->disconnectFromHost();
    QWidget::closeEvent(event);
}

void Ttelnetw::onCharsetChanged()
{
    clearMemo();
}

void Ttelnetw::onReceived(int session, const QByteArray &bytes)
{
    if (session != m_client->session())
        return;   // still queued from the connection before this one
    const QString edit = m_screen.receive(m_decoder.decode(bytes, charset()));
    if (edit.isEmpty())
        return;
    // Received text always goes to the end, wherever the operator has put the caret.
    QTextCursor end(m_memo->document());
    end.movePosition(QTextCursor::End);
    qsizetype start = 0;
    while (start <= edit.size()) {
        const qsizetype nl = edit.indexOf(u'\n', start);
        const qsizetype stop = nl < 0 ? edit.size() : nl;
        if (stop > start)
            end.insertText(edit.mid(start, stop - start));
        if (nl < 0)
            break;
        end.insertBlock();
        start = nl + 1;
    }
    m_memo->setTextCursor(end);
    m_memo->ensureCursorVisible();
}

bool Ttelnetw::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_memo && event->type() == QEvent::KeyPress && isConnected()) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (!key->text().isEmpty()) {
            const SockResult r = m_client->send(telnetKeyBytes(key->text(), charset()));
            if (!r.ok())
                addMemoLine(r.text);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
