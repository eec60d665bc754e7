#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class TluaDataPoll;

// The progress window of an upload: each step text of the upload threads is put on top of
// the log. Close is enabled once a thread reports all its VMs done, or, for an upload whose
// threads the IDE counts (setUploadRunning), once every one of them has ended, failed ones
// included. While Close is disabled the threads may still post here: closing then only hides
// the window. Main thread only.
class Tplcnetmsgw final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tplcnetmsgw)

public:
    // pool: the IDE's upload text pool, read by the window; not owned.
    explicit Tplcnetmsgw(TluaDataPoll *pool, QWidget *parent = nullptr);

    int ConfigFrmObject(int act, void *data, int size);
    // True while upload threads run: Close stays disabled until it is set false again.
    void setUploadRunning(bool running);
    // The log, newest step first.
    QStringList lines() const;

    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *BitBtn1 = nullptr;

protected:
    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void reject() override;

private:
    void OnPLCNETMSG(qintptr wParam, qintptr lParam);

    TluaDataPoll *m_pool;
    void *m_service = nullptr;
    bool m_uploadRunning = false;
};
