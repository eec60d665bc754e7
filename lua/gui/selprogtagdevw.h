#pragma once

#include <QDialog>
#include <QList>
#include <QSqlDatabase>

#include "lua/luaprojectstore.h"

class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;
class Prompter;
class TNetworkDeviceInfoClass;
class Tmusterw;

// The target devices of one project (LUAPROGDEV), edited before an upload. Main thread only;
// failures are shown through the prompter and leave the list as it was.
class Tselprogtagdevw final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tselprogtagdevw)

public:
    enum Column { ColHost, ColPort, ColDebug, ColProg, ColKey, ColCry, ColNote, ColCount };

    explicit Tselprogtagdevw(Prompter *prompter = nullptr, QWidget *parent = nullptr);
    ~Tselprogtagdevw() override;

    // 304: the database service (size 8); 5005: a database connection, a QSqlDatabase (size 8).
    // Either opens a connection of the window's own with the same settings.
    int ConfigFrmObject(int act, void *data, int size);
    void SetGLuaScripName(const QString &name);
    // The discovery window that the scan add shows in choosing mode; not owned, may be null.
    void setDiscoveryWindow(Tmusterw *w) { m_muster = w; }

    bool addtagdev(const QString &host, int debugport);
    bool deltagdev();
    // Writes the edited rows; false (and the text shown) when one is refused.
    bool postRows();
    void OnApplyDev(const QList<TNetworkDeviceInfoClass> &devices);
    QList<TLuaProgDev> rows() const { return m_rows; }
    QSqlDatabase connection() const { return m_db; }

    QTableWidget *DBGrid1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QSpinBox *SpinEdit1 = nullptr;
    QPushButton *Button1 = nullptr; // 删除
    QPushButton *Button2 = nullptr; // 手动添加目标设备
    QPushButton *Button3 = nullptr; // 保存
    QPushButton *Button4 = nullptr; // 扫描添加目标设备
    QPushButton *BitBtn1 = nullptr; // 上传
    QPushButton *BitBtn2 = nullptr; // 放弃

private:
    void openConnection(const QSqlDatabase &from);
    void reload();
    void onCellChanged(int row, int column);
    // True (text shown, cell back at previous) when another row has this host and port.
    bool refuseDuplicate(int row, const QString &host, int debugport, QTableWidgetItem *item, const QString &previous);
    void onUpload();
    void onScan();
    Prompter &prompt() const;

    Prompter *m_prompter;
    QString FGLuaScripName;
    QString m_connectionName;
    QSqlDatabase m_db;
    QList<TLuaProgDev> m_rows;
    QList<bool> m_dirty;
    bool m_filling = false;
    Tmusterw *m_muster = nullptr;
};
