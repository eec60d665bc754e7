#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <QDialog>
#include <QPointer>
#include <QSqlDatabase>
#include <QStringList>

#include "lua/gui/luaeditor.h"
#include "lua/gui/plcnetmsgw.h"
#include "lua/luadatapoll.h"
#include "lua/luaprojectstore.h"
#include "lua/luaprot_global.h"
#include "lua/varnoldef.h"

class IniFile;
class NameValueList;
class Prompter;
class QAction;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTabWidget;
class QsciScintilla;
class TBasedbserivce_class;
class TLuaideDebugger;
class Tmusterw;
class Tselprogtagdevw;
class TLuaUploadFlow;
class TluaVMobjPoll;

// The dialogs the IDE asks through; tests replace them.
struct TLuaIdeDialogs
{
    // A project name from names (title as caption); empty: cancelled.
    std::function<QString(const QString &title, const QStringList &names)> pickProject;
    // A new name; empty: cancelled.
    std::function<QString(const QString &title, const QString &proposal)> askName;
    // A file to save (save true) or open; empty: cancelled.
    std::function<QString(bool save, const QString &title, const QString &proposal)> pickFile;
    // Runs the target-device window; its result.
    std::function<int(Tselprogtagdevw &)> runTargets;
};

// The editor of one Lua project ("Lua IDE"): a page per VM and the Common Lib, the project's
// header, the debug messages, and the actions that save, load, export, import and upload it.
// Main thread only. Upload threads and debug links belong to the window and are stopped and
// joined before it goes.
// No Q_OBJECT: moc takes no non-ASCII class name, and the window needs no signals of its own.
class Tlua编程界面 final : public QDialog
{
    Q_DISABLE_COPY_MOVE(Tlua编程界面)

public:
    // ini: brimlo.ini (editor settings, LUAINFO time-outs); not owned, may be null.
    explicit Tlua编程界面(IniFile *ini = nullptr, Prompter *prompter = nullptr, QWidget *parent = nullptr);
    ~Tlua编程界面() override;

    void initself();
    // 304 database service (8), 5003 work info (359), 305 module id (4), 308 settings (8),
    // 5011 pair {registry, settings} (16). -1 for a wrong size; 0 otherwise.
    int ConfigFrmObject(int act, void *data, int size);
    void setDiscoveryWindow(Tmusterw *w) { m_muster = w; }
    void setDialogs(TLuaIdeDialogs dialogs);
    // Told once when the window is destroyed.
    void setClosedNotify(std::function<void()> notify) { m_closedNotify = std::move(notify); }

    // Srv mode, for the remote service: uploads go to srvUpload, no debug links, closing hides.
    void 使用srv模式编辑代码(const QString &codename, const QString &devuid, int mainid, int codeid);
    bool srvMode() const { return m_srv; }
    // Console texts of a device, from the remote service: shown only for the device edited in
    // srv mode. An error text is shown and its line marked as a VM error of the debug link.
    void 更新消息(const QString &text, const QString &devuid);
    void 更新错误消息(const QString &text, const QString &devuid);
    std::function<bool(const T网络编程结构 &job)> srvUpload;

    // Project storage.
    bool newProject(const QString &name);
    bool loadProject(const QString &name);
    bool saveProject();
    bool hasProject() const { return !GLuaCodeInfo.luacodename.isEmpty(); }
    // Asks about unsaved changes: true when the caller may go on (saved or discarded).
    bool askSaveChanges();

    void setVmCount(int count);
    int vmCount() const { return GLuaCodeInfo.LuaVmcount; }
    QsciScintilla *vmEditor(int index) const { return m_vm.at(size_t(index)); }
    QsciScintilla *commLibEditor() const { return m_commlib; }
    QsciScintilla *currentEditor() const;
    QString pageCaption(int page) const;
    int pageCount() const;
    // The job the upload hands to the remote service in srv mode.
    T网络编程结构 netProgJob() const;
    int debugLinks() const;
    Tplcnetmsgw *progressWindow() const { return m_progress.data(); }
    void loaddebuginfo();

    TLuaCodeInfo GLuaCodeInfo;
    TVARNOL_WorkInfo GVARNOL_WorkInfo;
    TBasedbserivce_class *GCashDbserivce = nullptr;
    QStringList GModcfgts;
    int GSynDataChanged = 0;
    int GSynDevCnt = 0;
    int GSynFinCnt = 0;
    int GSynDBGmsgCtrl = 0;
    TluaDataPoll GTLuaProtRecdataPoll;
    TluaDataPoll GTLuaPLCnetDataPoll;
    std::unique_ptr<TLuaideDebugger> GLdber;
    std::unique_ptr<TluaVMobjPoll> GluaVMobjPoll;
    TLuaEditorLook look;

    QTabWidget *PageControl1 = nullptr;
    QPlainTextEdit *Memo1 = nullptr; // the project's note
    QPlainTextEdit *Memo2 = nullptr; // debug and upload messages
    QLabel *lblName = nullptr;
    QLabel *lblLastmod = nullptr;
    QButtonGroup *RadioGroup2 = nullptr;
    QButtonGroup *rg_exemod5 = nullptr;
    QSpinBox *setagport = nullptr;
    QAction *act_newcode = nullptr, *act_newcodefromtmp = nullptr, *act_savecurcode = nullptr,
            *act_saveascode = nullptr, *act_saveastxt = nullptr, *act_loadfromtxt = nullptr,
            *act_loadcode = nullptr, *act_delluacode = nullptr, *act_crfromclib = nullptr,
            *act_addtocodelib = nullptr, *act_uploadtoplc = nullptr, *act_uploadtodev = nullptr,
            *act_setparam = nullptr, *act_luafind = nullptr, *act_doLuafind = nullptr, *act_replace = nullptr,
            *act_设置为默认配色 = nullptr, *act_设置为配色方案1 = nullptr, *actvm函数定义 = nullptr,
            *act移动选择的代码至虚拟机VM1代码库 = nullptr, *act_quit = nullptr;
    QAction *pm_clear = nullptr, *pm_pause = nullptr, *pm_resume = nullptr, *pm_copy = nullptr,
            *pm_selectall = nullptr;

    // Actions, callable directly.
    void uploadtoplc();
    void saveastxt();
    void loadfromtxt();

protected:
    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void reject() override;

private:
    void buildUi();
    void buildActions();
    void rebuildPages();
    void showProject(const TLuaProject &p);
    TLuaProject collectProject() const;
    void markChanged();
    void onVmCountClicked(int id);
    void addMemo2Line(const QString &text, bool atTop);
    void On0x79havenewdbgstr(int slot);
    void On处理lua虚拟机错误0x7av2(int slot, int vm);
    // Shows a VM error text on top of Memo2 and marks line n (as the device counts it) of VM vm.
    void showVmError(const QString &text, int vm, int n);
    void onUploadError(int slot, bool ackFalse);
    void onThreadEnd();
    void stopLinks();
    void clearErrorMarks();
    void find(bool again);
    void replaceText();
    void applyScheme(const QString &scheme);
    QSqlDatabase db() const { return m_db; }
    void addtocodelib();
    void crfromclib();
    Prompter &prompt() const;

    IniFile *m_ini;
    Prompter *m_prompter;
    Tmusterw *m_muster = nullptr;
    TLuaIdeDialogs m_dialogs;
    std::function<void()> m_closedNotify;
    QString m_connectionName;
    QSqlDatabase m_db;
    QString m_codelibName;
    QSqlDatabase codelib_cnt;
    std::array<QsciScintilla *, kLuaMaxVmCount> m_vm{};
    QsciScintilla *m_commlib = nullptr;
    TLuaProject m_project;
    int m_mainid = 0;
    bool m_srv = false;
    bool m_loading = false;
    bool m_closeAsked = false;
    QString m_findText;
    std::unique_ptr<TLuaUploadFlow> m_flow;
    QPointer<Tplcnetmsgw> m_progress;
};
