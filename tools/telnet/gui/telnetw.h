#pragma once

#include <memory>

#include <QWidget>

#include "tools/telnet/telnetprotocol.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class TelnetClient;

// The telnet terminal window. Given host and port as its two arguments it connects at once.
class Ttelnetw final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Ttelnetw)
    Q_PROPERTY(QString TelnetServerIp READ telnetServerIp WRITE setTelnetServerIp)
    Q_PROPERTY(int TelnetServerPort READ telnetServerPort WRITE setTelnetServerPort)

public:
    static constexpr int kConnectTimeoutMs = 1000;

    // arguments: the command line without the program name.
    explicit Ttelnetw(const QStringList &arguments, QWidget *parent = nullptr);
    ~Ttelnetw() override;

    QString telnetServerIp() const;
    void setTelnetServerIp(const QString &host);
    int telnetServerPort() const;
    void setTelnetServerPort(int port);

    // Clears the memo and connects; the wake-up byte 'a' goes out at once when asked. A failure
    // is shown as a memo line and answers false.
    bool connectTelnet(const QString &host, quint16 port, bool sendWakeUp);
    bool isConnected() const;

    void Button2Click();
    void actdiscloseExecute();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void onReceived(int session, const QByteArray &bytes);
    void onCharsetChanged();
    void addMemoLine(const QString &text);
    void clearMemo();
    TelnetCharset charset() const;

    QLineEdit *m_host;
    QSpinBox *m_port;
    QPushButton *m_connect;
    QPushButton *m_close;
    QAction *m_actDisclose;
    QGroupBox *m_charsetGroup;
    QComboBox *m_charset;
    QPlainTextEdit *m_memo;
    std::unique_ptr<TelnetClient> m_client;
    TelnetScreen m_screen;
    TelnetTextDecoder m_decoder;
};
