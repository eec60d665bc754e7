#include "lua/gui/luaidew.h"

#include <atomic>

#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QSqlError>
#include <QTabWidget>
#include <QVBoxLayout>

#include <Qsci/qsciscintilla.h>

#include "core/db/basedbservicec.h"
#include "core/db/dberror.h"
#include "core/helpers/inifile.h"
#include "core/helpers/langtext.h"
#include "core/helpers/namevaluelist.h"
#include "core/helpers/prompter.h"
#include "core/helpers/winmsg.h"
#include "core/modules/basemoduleobjc.h"
#include "core/types/typedefvclc.h"
#include "lua/gui/plcnetmsgw.h"
#include "lua/gui/selprogtagdevw.h"
#include "lua/luacodelib.h"
#include "lua/luadbgthread.h"
#include "lua/luaidedebugger.h"
#include "lua/luatxtexport.h"
#include "lua/luauploadflow.h"
#include "lua/synluathread.h"

Q_LOGGING_CATEGORY(lcLuaIde, "brimlo.luaide")

namespace {

constexpr int kDebugMemoLines = 1024;
constexpr int kUploadMemoLines = 512;
const QString kEditorSection = QStringLiteral("LUAIDE");

TLuaLinkWorkInfo linkInfo(const TVARNOL_WorkInfo &w)
{
    TLuaLinkWorkInfo l;
    l.Rhost = w.TCPIPClient_WorkInfo.Rhost;
    l.luaprogport = w.VARNOLComm_WorkInfo.VARNOLDeviceInfo.luaprogport;
    l.luadebugport = w.VARNOLComm_WorkInfo.VARNOLDeviceInfo.luadebugport;
    l.QuerySleep = w.VARNOLComm_WorkInfo.QuerySleep;
    return l;
}

} // namespace

Tlua编程界面::Tlua编程界面(IniFile *ini, Prompter *p, QWidget *parent)
    : QDialog(parent), GLdber(std::make_unique<TLuaideDebugger>()),
      GluaVMobjPoll(std::make_unique<TluaVMobjPoll>(&GTLuaProtRecdataPoll)), m_ini(ini), m_prompter(p),
      m_flow(std::make_unique<TLuaUploadFlow>(&GTLuaPLCnetDataPoll, ini))
{
    setWindowTitle(QStringLiteral("Lua IDE"));
    m_dialogs.pickProject = [this](const QString &title, const QStringList &names) {
        bool ok = false;
        const QString n = QInputDialog::getItem(this, windowTitle(), title, names, 0, false, &ok);
        return ok ? n : QString();
    };
    m_dialogs.askName = [this](const QString &title, const QString &proposal) {
        bool ok = false;
        const QString n = QInputDialog::getText(this, windowTitle(), title, QLineEdit::Normal, proposal, &ok);
        return ok ? n.trimmed() : QString();
    };
    m_dialogs.pickFile = [this](bool save, const QString &title, const QString &proposal) {
        return save ? QFileDialog::getSaveFileName(this, title, proposal, QStringLiteral("*.txt;;*.*"))
                    : QFileDialog::getOpenFileName(this, title, proposal, QStringLiteral("*.txt;;*.*"));
    };
    m_dialogs.runTargets = [](Tselprogtagdevw &w) { return w.exec(); };
}

Tlua编程界面::~Tlua编程界面()
{
    // Threads first: they post to this window and read its pools.
    stopLinks();
    if (m_progress)
        delete m_progress.data();
    for (auto [db, name] : {std::pair{&m_db, m_connectionName}, std::pair{&codelib_cnt, m_codelibName}}) {
        if (name.isEmpty())
            continue;
        db->close();
        *db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    if (m_closedNotify)
        m_closedNotify();
}

Prompter &Tlua编程界面::prompt() const
{
    return m_prompter ? *m_prompter : prompter();
}

void Tlua编程界面::setDialogs(TLuaIdeDialogs d)
{
    if (d.pickProject)
        m_dialogs.pickProject = std::move(d.pickProject);
    if (d.askName)
        m_dialogs.askName = std::move(d.askName);
    if (d.pickFile)
        m_dialogs.pickFile = std::move(d.pickFile);
    if (d.runTargets)
        m_dialogs.runTargets = std::move(d.runTargets);
}

void Tlua编程界面::initself()
{
    QString scheme = QStringLiteral("Default2.json");
    QString font = QStringLiteral("Courier New");
    int size = 0;
    if (m_ini) {
        scheme = m_ini->readString(kEditorSection, QStringLiteral("默认配色文件"), scheme);
        font = m_ini->readString(kEditorSection, QStringLiteral("字体"), font);
        size = m_ini->readInteger(kEditorSection, QStringLiteral("字体字号"), 0);
    }
    look = loadLuaEditorLook(programFolder(), scheme);
    if (!look.valid)
        qCWarning(lcLuaIde) << "Lua editors without highlighting:" << look.error;
    look.fontFamily = font;
    look.fontSize = size;
    buildUi();
    buildActions();
    rebuildPages();
}

void Tlua编程界面::buildUi()
{
    auto *menu = new QMenuBar(this);
    auto *header = new QHBoxLayout;
    lblName = new QLabel(this);
    lblLastmod = new QLabel(this);
    auto *names = new QVBoxLayout;
    names->addWidget(lblName);
    names->addWidget(lblLastmod);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setMaximumHeight(60);
    Memo1->setPlaceholderText(QStringLiteral("项目说明"));
    names->addWidget(Memo1);
    header->addLayout(names, 1);

    auto *vmBox = new QGroupBox(QStringLiteral("选择Lua虚拟机数量"), this);
    auto *vmLayout = new QHBoxLayout(vmBox);
    RadioGroup2 = new QButtonGroup(this);
    for (int i = 0; i < kLuaMaxVmCount; ++i) {
        auto *b = new QRadioButton(QString::number(i + 1), vmBox);
        RadioGroup2->addButton(b, i);
        vmLayout->addWidget(b);
    }
    RadioGroup2->button(0)->setChecked(true);
    header->addWidget(vmBox);

    auto *modeBox = new QGroupBox(QStringLiteral("工作模式"), this);
    auto *modeLayout = new QVBoxLayout(modeBox);
    rg_exemod5 = new QButtonGroup(this);
    auto *debugMode = new QRadioButton(QStringLiteral("调试模式，启用DEBUG库及Print功能"), modeBox);
    auto *productMode = new QRadioButton(QStringLiteral("成品模式，禁用DEBUG库及Print功能"), modeBox);
    rg_exemod5->addButton(debugMode, 0);
    rg_exemod5->addButton(productMode, 1);
    debugMode->setChecked(true);
    modeLayout->addWidget(debugMode);
    modeLayout->addWidget(productMode);
    header->addWidget(modeBox);

    auto *portBox = new QGroupBox(QStringLiteral("目标端口"), this);
    auto *portLayout = new QVBoxLayout(portBox);
    setagport = new QSpinBox(portBox);
    setagport->setRange(1, 65535);
    setagport->setValue(9100);
    portLayout->addWidget(setagport);
    header->addWidget(portBox);

    PageControl1 = new QTabWidget(this);
    for (int i = 0; i < kLuaMaxVmCount; ++i) {
        m_vm[size_t(i)] = createLuaEditor(look, this);
        connect(m_vm[size_t(i)], &QsciScintilla::textChanged, this, &Tlua编程界面::markChanged);
    }
    m_commlib = createLuaEditor(look, this);
    connect(m_commlib, &QsciScintilla::textChanged, this, &Tlua编程界面::markChanged);
    Memo2 = new QPlainTextEdit(this);
    Memo2->setReadOnly(true);
    Memo2->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(PageControl1);
    split->addWidget(Memo2);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setMenuBar(menu);
    layout->addLayout(header);
    layout->addWidget(split, 1);
    resize(1100, 760);

    connect(RadioGroup2, &QButtonGroup::idClicked, this, &Tlua编程界面::onVmCountClicked);
    connect(rg_exemod5, &QButtonGroup::idClicked, this, [this](int) { markChanged(); });
    connect(setagport, &QSpinBox::valueChanged, this, [this](int) {
        if (!m_loading) {
            rebuildPages();
            markChanged();
        }
    });
    connect(Memo1, &QPlainTextEdit::textChanged, this, &Tlua编程界面::markChanged);
}

void Tlua编程界面::buildActions()
{
    auto *menu = static_cast<QMenuBar *>(layout()->menuBar());
    auto make = [this](QMenu *m, const QString &caption, const QKeySequence &key, auto fn) {
        auto *a = new QAction(caption, this);
        if (!key.isEmpty())
            a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        m->addAction(a);
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    QMenu *project = menu->addMenu(QStringLiteral("项目"));
    act_newcode = make(project, QStringLiteral("新建空编程项目"), {}, [this] {
        if (!askSaveChanges())
            return;
        const QString n = m_dialogs.askName(QStringLiteral("新建空编程项目"), QString());
        if (!n.isEmpty())
            newProject(n);
    });
    act_newcodefromtmp = make(project, QStringLiteral("从已存在项目新建"), {}, [this] {
        if (!askSaveChanges())
            return;
        const QString from = m_dialogs.pickProject(QStringLiteral("从已存在项目新建"), luastore::projectNames(db()));
        if (from.isEmpty() || !loadProject(from))
            return;
        const QString n = m_dialogs.askName(QStringLiteral("从已存在项目新建"), from);
        if (n.isEmpty() || luastore::projectExists(db(), n)) {
            if (!n.isEmpty())
                prompt().showError(QStringLiteral("项目已经存在：") + n);
            return;
        }
        GLuaCodeInfo.luacodename = n;
        GLuaCodeInfo.codeid = 0;
        saveProject();
    });
    act_savecurcode = make(project, QStringLiteral("保存当前项目至数据库(Ctrl+S)"), QKeySequence(Qt::CTRL | Qt::Key_S),
                           [this] { saveProject(); });
    act_saveascode = make(project, QStringLiteral("另存当前项目"), {}, [this] {
        const QString n = m_dialogs.askName(QStringLiteral("另存当前项目"), GLuaCodeInfo.luacodename);
        if (n.isEmpty())
            return;
        if (luastore::projectExists(db(), n)) {
            prompt().showError(QStringLiteral("项目已经存在：") + n);
            return;
        }
        GLuaCodeInfo.luacodename = n;
        GLuaCodeInfo.codeid = 0;
        saveProject();
    });
    project->addSeparator();
    act_saveastxt = make(project, QStringLiteral("导出为文本文件"), {}, [this] { saveastxt(); });
    act_loadfromtxt = make(project, QStringLiteral("从文本文件导入"), {}, [this] { loadfromtxt(); });
    project->addSeparator();
    act_loadcode = make(project, QStringLiteral("读取项目"), {}, [this] {
        if (!askSaveChanges())
            return;
        const QString n = m_dialogs.pickProject(QStringLiteral("读取项目"), luastore::projectNames(db()));
        if (!n.isEmpty())
            loadProject(n);
    });
    act_delluacode = make(project, QStringLiteral("删除代码项目"), {}, [this] {
        const QString n = m_dialogs.pickProject(QStringLiteral("删除代码项目"), luastore::projectNames(db()));
        if (n.isEmpty() || !prompt().confirm(QStringLiteral("删除代码项目") + u' ' + n))
            return;
        QString error;
        if (!luastore::deleteProject(db(), n, &error)) {
            prompt().showError(error);
            return;
        }
        if (n == GLuaCodeInfo.luacodename) {
            GLuaCodeInfo = TLuaCodeInfo();
            showProject(TLuaProject());
        }
    });
    project->addSeparator();
    act_quit = make(project, QStringLiteral("退出"), {}, [this] { close(); });

    QMenu *edit = menu->addMenu(QStringLiteral("编辑"));
    act_luafind = make(edit, QStringLiteral("查找"), QKeySequence::Find, [this] { find(false); });
    act_doLuafind = make(edit, QStringLiteral("查找"), QKeySequence::FindNext, [this] { find(true); });
    act_replace = make(edit, QStringLiteral("替换 "), QKeySequence::Replace, [this] { replaceText(); });
    edit->addSeparator();
    act_crfromclib = make(edit, QStringLiteral("从代码库生成代码 Ctrl+D"), QKeySequence(Qt::CTRL | Qt::Key_D),
                          [this] { crfromclib(); });
    act_addtocodelib = make(edit, QStringLiteral("将当前代码添加进代码库 Ctrl+R"), QKeySequence(Qt::CTRL | Qt::Key_R),
                            [this] { addtocodelib(); });
    actvm函数定义 = make(edit, QStringLiteral("VM%1代码组织及导航").arg(1), {}, [] {});
    act移动选择的代码至虚拟机VM1代码库 = make(edit, QStringLiteral("将选择的代码加入组织及导航"), {}, [] {});
    // Off until a database opens; the code-block navigation has no storage yet.
    for (QAction *a : {act_crfromclib, act_addtocodelib, actvm函数定义, act移动选择的代码至虚拟机VM1代码库})
        a->setEnabled(false);

    QMenu *run = menu->addMenu(QStringLiteral("运行"));
    act_uploadtoplc = make(run, QStringLiteral("保存并上传至控制器运行(F9)"), QKeySequence(Qt::Key_F9), [this] { uploadtoplc(); });
    act_uploadtodev = make(run, QStringLiteral("上传至设备"), {}, [] {});
    // Work parameters: the project's target devices, whose debug links then start again.
    act_setparam = make(run, QStringLiteral("设置工作参数"), {}, [this] {
        if (!hasProject())
            return;
        Tselprogtagdevw targets(m_prompter, this);
        targets.setDiscoveryWindow(m_muster);
        targets.ConfigFrmObject(5005, &m_db, SIZE_OBJREF);
        targets.SetGLuaScripName(GLuaCodeInfo.luacodename);
        m_dialogs.runTargets(targets);
        targets.postRows();
        loaddebuginfo();
    });

    QMenu *colours = menu->addMenu(QStringLiteral("配色"));
    act_设置为默认配色 = make(colours, QStringLiteral("设置为默认配色"), {}, [this] { applyScheme(QStringLiteral("Default2.json")); });
    act_设置为配色方案1 = make(colours, QStringLiteral("设置为配色方案1"), {}, [this] { applyScheme(QStringLiteral("Default1.json")); });

    auto memoAction = [this](const QString &caption, auto fn) {
        auto *a = new QAction(caption, Memo2);
        Memo2->addAction(a);
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    pm_clear = memoAction(QStringLiteral("清空调试信息"), [this] { Memo2->clear(); });
    pm_pause = memoAction(QStringLiteral("暂停显示调试信息"), [this] { GSynDBGmsgCtrl = 1; });
    pm_resume = memoAction(QStringLiteral("恢复显示调试信息"), [this] { GSynDBGmsgCtrl = 0; });
    pm_copy = memoAction(QStringLiteral("复制"), [this] { Memo2->copy(); });
    pm_selectall = memoAction(QStringLiteral("全选"), [this] { Memo2->selectAll(); });
}

int Tlua编程界面::ConfigFrmObject(int act, void *data, int size)
{
    switch (act) {
    case MACT_SETDBSERVICE: {
        if (size != SIZE_OBJREF)
            return MRES_NOTHANDLED;
        GCashDbserivce = static_cast<TBasedbserivce_class *>(data);
        setWindowTitle(getmsgstr(QStringLiteral("msg_varnolmaincap")));
        if (GCashDbserivce) {
            static std::atomic<int> counter{0};
            m_connectionName = QStringLiteral("brimlo-luaide-%1").arg(counter++);
            m_db = QSqlDatabase::cloneDatabase(GCashDbserivce->SqlConnection(), m_connectionName);
            if (!m_db.open())
                qCWarning(lcLuaIde) << "project database:" << m_db.lastError().text();
            m_codelibName = m_connectionName + QStringLiteral("-codelib");
            try {
                codelib_cnt = luacodelib::open(GCashDbserivce->SqlConnection(), programFolder() + QStringLiteral("codelib.fdb"),
                                               m_codelibName);
            } catch (const std::exception &e) {
                qCWarning(lcLuaIde) << "code library:" << DbError::textOf(e);
            }
        }
        if (act_crfromclib) {
            act_crfromclib->setEnabled(codelib_cnt.isOpen());
            act_addtocodelib->setEnabled(codelib_cnt.isOpen());
        }
        return MRES_DONE;
    }
    case 5003:
        if (size != SIZE_VARNOL_WORKINFO || !data)
            return MRES_NOTHANDLED;
        GVARNOL_WorkInfo = *static_cast<const TVARNOL_WorkInfo *>(data);
        return MRES_DONE;
    case 305:
        if (size != SIZE_INT || !data)
            return MRES_NOTHANDLED;
        m_mainid = *static_cast<const int *>(data);
        return MRES_DONE;
    case 308:
        return size == SIZE_OBJREF ? MRES_DONE : MRES_NOTHANDLED;
    case 5011: {
        if (size != SIZE_OBJPAIR || !data)
            return MRES_NOTHANDLED;
        const auto *pair = static_cast<const TModExtFuncPair *>(data);
        GModcfgts = pair->Params ? *pair->Params : QStringList();
        loaddebuginfo();
        return MRES_DONE;
    }
    default:
        return MRES_DONE;
    }
}

void Tlua编程界面::使用srv模式编辑代码(const QString &codename, const QString &devuid, int mainid, int codeid)
{
    m_srv = true;
    GLuaCodeInfo.srvdevuid = devuid;
    GLuaCodeInfo.srvdevmainid = mainid;
    GLuaCodeInfo.srvcodeid = codeid;
    GluaVMobjPoll->clearvmobj();
    if (!codename.isEmpty())
        loadProject(codename);
}

void Tlua编程界面::更新消息(const QString &text, const QString &devuid)
{
    if (m_srv && devuid == GLuaCodeInfo.srvdevuid)
        addMemo2Line(text, false);
}

void Tlua编程界面::更新错误消息(const QString &text, const QString &devuid)
{
    if (!m_srv || devuid != GLuaCodeInfo.srvdevuid)
        return;
    // The console text names its VM itself ("lvm01:12. ..." is VM 1, the first page); its line
    // is marked the way a VM error from the debug link is.
    int vm = -1, line = -1;
    if (getluaerrvmline(text, vm, line))
        showVmError(text, vm - 1, line);
    else
        showVmError(text, -1, -1);
}

QString Tlua编程界面::pageCaption(int page) const
{
    return PageControl1->tabText(page);
}

int Tlua编程界面::pageCount() const
{
    return PageControl1->count();
}

QsciScintilla *Tlua编程界面::currentEditor() const
{
    return qobject_cast<QsciScintilla *>(PageControl1->currentWidget());
}

void Tlua编程界面::rebuildPages()
{
    const int current = PageControl1->currentIndex();
    PageControl1->clear();
    for (int i = 0; i < GLuaCodeInfo.LuaVmcount; ++i)
        PageControl1->addTab(m_vm[size_t(i)], QStringLiteral("Lua VM%1 目标端口:%2").arg(i + 1).arg(setagport->value() + i));
    PageControl1->addTab(m_commlib, QStringLiteral("Common Lib"));
    for (int i = GLuaCodeInfo.LuaVmcount; i < kLuaMaxVmCount; ++i)
        m_vm[size_t(i)]->hide();
    if (current >= 0 && current < PageControl1->count())
        PageControl1->setCurrentIndex(current);
}

void Tlua编程界面::markChanged()
{
    if (!m_loading)
        GSynDataChanged = 1;
}

void Tlua编程界面::setVmCount(int count)
{
    count = qBound(1, count, kLuaMaxVmCount);
    GLuaCodeInfo.LuaVmcount = count;
    m_loading = true;
    RadioGroup2->button(count - 1)->setChecked(true);
    m_loading = false;
    rebuildPages();
}

void Tlua编程界面::onVmCountClicked(int id)
{
    if (m_loading || id + 1 == GLuaCodeInfo.LuaVmcount)
        return;
    if (hasProject() && GSynDataChanged) {
        switch (prompt().askYesNoCancel(getmsgstr(QStringLiteral("msg_saveluacode"), {GLuaCodeInfo.luacodename}))) {
        case Prompter::Answer::Cancel:
            setVmCount(GLuaCodeInfo.LuaVmcount);
            return;
        case Prompter::Answer::Yes:
            if (!saveProject()) {
                setVmCount(GLuaCodeInfo.LuaVmcount);
                return;
            }
            break;
        case Prompter::Answer::No:
            break;
        }
    }
    setVmCount(id + 1);
    GSynDataChanged = 1;
}

void Tlua编程界面::showProject(const TLuaProject &p)
{
    m_loading = true;
    m_project = p;
    GLuaCodeInfo.luacodename = p.info.luacodename;
    GLuaCodeInfo.codeid = p.info.codeid;
    GLuaCodeInfo.luacodememo = p.info.luacodememo;
    GLuaCodeInfo.LuaLastmod = p.info.LuaLastmod;
    GLuaCodeInfo.LuaType = p.info.LuaType;
    GLuaCodeInfo.LuaCodeCat = p.info.LuaCodeCat;
    GLuaCodeInfo.Progmode = p.info.Progmode;
    lblName->setText(QStringLiteral("项目名称：") + p.info.luacodename);
    lblLastmod->setText(QStringLiteral("最后修改：") + p.info.LuaLastmod.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    Memo1->setPlainText(p.info.luacodememo);
    for (int i = 0; i < kLuaMaxVmCount; ++i)
        m_vm[size_t(i)]->setText(p.vmcode.value(i));
    m_commlib->setText(p.commlib);
    setagport->setValue(p.rvport1);
    rg_exemod5->button(p.info.Progmode == 0 ? 1 : 0)->setChecked(true);
    m_loading = false;
    setVmCount(p.info.LuaVmcount);
    clearErrorMarks();
    GSynDataChanged = 0;
}

TLuaProject Tlua编程界面::collectProject() const
{
    TLuaProject p = m_project;
    p.info.luacodename = GLuaCodeInfo.luacodename;
    p.info.codeid = GLuaCodeInfo.codeid;
    p.info.luacodememo = Memo1->toPlainText();
    p.info.LuaVmcount = GLuaCodeInfo.LuaVmcount;
    p.info.Progmode = rg_exemod5->checkedId() == 1 ? 0 : 1;
    for (int i = 0; i < kLuaMaxVmCount; ++i)
        p.vmcode[i] = m_vm[size_t(i)]->text();
    p.commlib = m_commlib->text();
    p.rvport1 = setagport->value();
    return p;
}

bool Tlua编程界面::newProject(const QString &name)
{
    if (luastore::projectExists(db(), name)) {
        prompt().showError(QStringLiteral("项目已经存在：") + name);
        return false;
    }
    TLuaProject p;
    p.info.luacodename = name;
    p.rvport1 = int(GVARNOL_WorkInfo.VARNOLComm_WorkInfo.VARNOLDeviceInfo.luaprogport);
    p.debugport = int(GVARNOL_WorkInfo.VARNOLComm_WorkInfo.VARNOLDeviceInfo.luadebugport);
    showProject(p);
    return saveProject();
}

bool Tlua编程界面::loadProject(const QString &name)
{
    TLuaProject p;
    QString error;
    if (!luastore::loadProject(db(), name, p, &error)) {
        prompt().showError(error);
        return false;
    }
    showProject(p);
    loaddebuginfo();
    return true;
}

bool Tlua编程界面::saveProject()
{
    if (!hasProject()) {
        const QString n = m_dialogs.askName(QStringLiteral("保存当前项目至数据库(Ctrl+S)"), QString());
        if (n.isEmpty())
            return false;
        if (luastore::projectExists(db(), n)) {
            prompt().showError(QStringLiteral("项目已经存在：") + n);
            return false;
        }
        GLuaCodeInfo.luacodename = n;
    }
    TLuaProject p = collectProject();
    QString error;
    if (!luastore::saveProject(db(), p, &error)) {
        prompt().showError(error);
        return false;
    }
    m_project = p;
    GLuaCodeInfo.codeid = p.info.codeid;
    GLuaCodeInfo.LuaLastmod = p.info.LuaLastmod;
    GLuaCodeInfo.Progmode = p.info.Progmode;
    lblName->setText(QStringLiteral("项目名称：") + p.info.luacodename);
    lblLastmod->setText(QStringLiteral("最后修改：") + p.info.LuaLastmod.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    GSynDataChanged = 0;
    return true;
}

bool Tlua编程界面::askSaveChanges()
{
    if (!GSynDataChanged)
        return true;
    switch (prompt().askYesNoCancel(getmsgstr(QStringLiteral("msg_saveluacode"), {GLuaCodeInfo.luacodename}))) {
    case Prompter::Answer::Yes:
        return saveProject();
    case Prompter::Answer::No:
        return true;
    default:
        return false;
    }
}

void Tlua编程界面::closeEvent(QCloseEvent *e)
{
    if (!askSaveChanges()) {
        e->ignore();
        return;
    }
    if (m_srv) {
        // The remote service keeps the window; it is only hidden.
        e->ignore();
        hide();
        return;
    }
    stopLinks();
    // QDialog's close runs reject(), which must not ask a second time.
    m_closeAsked = true;
    QDialog::closeEvent(e);
    m_closeAsked = false;
}

void Tlua编程界面::reject()
{
    if (!m_closeAsked && !askSaveChanges())
        return;
    if (m_srv) {
        hide();
        return;
    }
    stopLinks();
    QDialog::reject();
}

void Tlua编程界面::stopLinks()
{
    if (m_flow)
        m_flow->stop(); // every upload thread is terminated and joined
    if (GluaVMobjPoll)
        GluaVMobjPoll->clearvmobj();
}

int Tlua编程界面::debugLinks() const
{
    return GluaVMobjPoll->count();
}

void Tlua编程界面::loaddebuginfo()
{
    if (m_srv)
        return;
    GluaVMobjPoll->clearvmobj();
    if (!hasProject())
        return;
    for (const TLuaProgDev &d : luastore::progDevs(db(), GLuaCodeInfo.luacodename)) {
        TLuaLinkWorkInfo info = linkInfo(GVARNOL_WorkInfo);
        info.Rhost = d.TAGDEV;
        info.luadebugport = quint32(d.DEBUGPORT);
        GluaVMobjPoll->AddVMobjByinfo(info, Tluaprogobj(), this);
    }
}

void Tlua编程界面::clearErrorMarks()
{
    GLdber->clearerrline();
    for (QsciScintilla *ed : m_vm)
        markErrorLine(ed, -1);
    markErrorLine(m_commlib, -1);
}

T网络编程结构 Tlua编程界面::netProgJob() const
{
    T网络编程结构 job;
    job.虚拟机数量 = GLuaCodeInfo.LuaVmcount;
    for (int i = 0; i < GLuaCodeInfo.LuaVmcount; ++i)
        job.VM代码 << m_vm[size_t(i)]->text();
    job.CommonLib代码 = m_commlib->text().toUtf8();
    job.启用编程 = true;
    job.目标设备devuid = GLuaCodeInfo.srvdevuid;
    job.代码名称 = GLuaCodeInfo.luacodename;
    job.CodeID = GLuaCodeInfo.codeid;  // the open project's, not the one the device had
    job.IDE实时编程 = true;
    return job;
}

void Tlua编程界面::uploadtoplc()
{
    if (!currentEditor())
        return;
    // A new upload waits for every thread of the running one: none is cut off mid-transfer.
    if (m_flow->running()) {
        prompt().showMessage(getmsgstr(QStringLiteral("msg_uploadrunning")));
        return;
    }
    clearErrorMarks();
    if (!(GSynDataChanged == 0 && !Memo1->toPlainText().isEmpty()) && !saveProject())
        return;
    Memo2->clear();
    Memo2->appendPlainText(getmsgstr(QStringLiteral("msg_waitdevdata")));
    if (m_srv) {
        if (srvUpload)
            srvUpload(netProgJob());
        return;
    }

    Tselprogtagdevw targets(m_prompter, this);
    targets.setDiscoveryWindow(m_muster);
    targets.ConfigFrmObject(MACT_SETDBSERVICE, GCashDbserivce, SIZE_OBJREF);
    targets.ConfigFrmObject(5005, &m_db, SIZE_OBJREF);
    targets.SetGLuaScripName(GLuaCodeInfo.luacodename);
    auto *progress = new Tplcnetmsgw(&GTLuaPLCnetDataPoll, this);
    if (m_dialogs.runTargets(targets) != QDialog::Accepted) {
        delete progress;
        return;
    }
    if (m_progress)
        delete m_progress.data(); // no thread of the earlier upload posts to it any more
    m_progress = progress;
    progress->setUploadRunning(true);
    progress->show();

    TLuaUploadProject project;
    project.luaname = GLuaCodeInfo.luacodename;
    for (int i = 0; i < GLuaCodeInfo.LuaVmcount; ++i)
        project.vmtexts << m_vm[size_t(i)]->text();
    project.commlib = m_commlib->text();
    project.TAGS_RVPORT1 = m_project.rvport1;
    project.TAGS_DEBUGPORT = m_project.debugport;
    project.Progmode = m_project.info.Progmode;
    std::vector<TLuaProgDevRow> rows;
    for (const TLuaProgDev &d : targets.rows())
        rows.push_back({d.MAINID, d.TAGDEV, d.DEBUGPORT, d.COMMKEY, d.CRYCOMM});
    act_uploadtoplc->setEnabled(false);
    GSynDevCnt = qMax(0, m_flow->start(project, rows, linkInfo(GVARNOL_WorkInfo), progress, this, GluaVMobjPoll.get()));
    if (GSynDevCnt == 0) {
        act_uploadtoplc->setEnabled(true);
        progress->setUploadRunning(false);
    }
}

bool Tlua编程界面::event(QEvent *e)
{
    if (e->type() != WindowMessageEvent::eventType())
        return QDialog::event(e);
    auto *m = static_cast<WindowMessageEvent *>(e);
    switch (m->msg()) {
    case msg_havenewdbgstr:
        On0x79havenewdbgstr(int(m->wParam()));
        break;
    case msg_luavmerror:
        On处理lua虚拟机错误0x7av2(int(m->wParam()), int(m->lParam()));
        break;
    case msg_cantconnectplc:
        onUploadError(int(m->wParam()), false);
        break;
    case msg_luaackfalse:
        onUploadError(int(m->wParam()), true);
        break;
    case msg_luasynthend:
        onThreadEnd();
        break;
    default:
        break;
    }
    return true;
}

void Tlua编程界面::On0x79havenewdbgstr(int slot)
{
    if (GSynDBGmsgCtrl == 1)
        return; // paused: the text stays in its slot
    QString text;
    if (GTLuaProtRecdataPoll.GetValstring(slot, text) < 0)
        return;
    if (Memo2->document()->lineCount() > kDebugMemoLines)
        Memo2->clear();
    addMemo2Line(text, false);
}

void Tlua编程界面::addMemo2Line(const QString &text, bool atTop)
{
    if (atTop) {
        QTextCursor c(Memo2->document());
        c.movePosition(QTextCursor::Start);
        c.insertText(Memo2->document()->isEmpty() ? text : text + u'\n');
        return;
    }
    Memo2->moveCursor(QTextCursor::End);
    Memo2->insertPlainText(text);
    Memo2->verticalScrollBar()->setValue(Memo2->verticalScrollBar()->maximum());
}

void Tlua编程界面::On处理lua虚拟机错误0x7av2(int slot, int vm)
{
    QString text;
    if (GTLuaProtRecdataPoll.GetValstring(slot, text) < 0)
        return;
    showVmError(text, vm, getluaerrline(text));
}

void Tlua编程界面::showVmError(const QString &text, int vm, int n)
{
    addMemo2Line(text, true);
    if (n < 0 || vm < 0 || vm >= GLuaCodeInfo.LuaVmcount)
        return;
    const TLuaErrPlace place = mapluaerrline(n, vm, m_commlib->text());
    if (place.vmindex < 0)
        return;
    QsciScintilla *ed = place.vmindex == kCommLibPage ? m_commlib : m_vm[size_t(place.vmindex)];
    GLdber->adderrline(place.vmindex, place.atline, text, place.tag);
    PageControl1->setCurrentWidget(ed);
    const int line = place.atline - 1;
    markErrorLine(ed, line);
    ed->setCursorPosition(line, 0);
    ed->ensureLineVisible(line);
    // Centre the line.
    const int first = qMax(0, line - int(ed->SendScintilla(QsciScintilla::SCI_LINESONSCREEN)) / 2);
    ed->setFirstVisibleLine(first);
}

void Tlua编程界面::onUploadError(int slot, bool ackFalse)
{
    if (Memo2->document()->lineCount() > kUploadMemoLines)
        Memo2->clear();
    QString text;
    if (ackFalse)
        text = getmsgstr(QStringLiteral("msg_luaackfalse"));
    else
        GTLuaPLCnetDataPoll.GetValstring(slot, text);
    Memo2->appendPlainText(text);
    act_uploadtoplc->setEnabled(true);
}

void Tlua编程界面::onThreadEnd()
{
    // Every thread ends with this message, failed ones too, so the upload comes back.
    GSynFinCnt = m_flow->finishedCount + 1;
    if (m_flow->Onluasynthend()) {
        act_uploadtoplc->setEnabled(true);
        if (m_progress)
            m_progress->setUploadRunning(false);
        GSynDevCnt = 0;
        GSynFinCnt = 0;
    }
}

void Tlua编程界面::find(bool again)
{
    QsciScintilla *ed = currentEditor();
    if (!ed)
        return;
    if (!again || m_findText.isEmpty()) {
        const QString t = m_dialogs.askName(QStringLiteral("查找"), m_findText);
        if (t.isEmpty())
            return;
        m_findText = t;
        ed->findFirst(m_findText, false, false, false, true);
        return;
    }
    ed->findNext();
}

void Tlua编程界面::replaceText()
{
    QsciScintilla *ed = currentEditor();
    if (!ed)
        return;
    const QString what = m_dialogs.askName(QStringLiteral("查找"), m_findText);
    if (what.isEmpty())
        return;
    const QString with = m_dialogs.askName(QStringLiteral("替换 "), QString());
    m_findText = what;
    if (ed->findFirst(what, false, false, false, false, true, 0, 0)) {
        do {
            ed->replace(with);
        } while (ed->findNext());
    }
}

void Tlua编程界面::applyScheme(const QString &scheme)
{
    TLuaEditorLook l = loadLuaEditorLook(programFolder(), scheme);
    if (!l.valid) {
        qCWarning(lcLuaIde) << "colour scheme not applied:" << l.error;
        return;
    }
    l.fontFamily = look.fontFamily;
    l.fontSize = look.fontSize;
    look = l;
    if (m_ini)
        m_ini->writeString(kEditorSection, QStringLiteral("默认配色文件"), scheme);
    // New editors carry the scheme; their texts move over.
    for (size_t i = 0; i < m_vm.size(); ++i) {
        QsciScintilla *old = m_vm[i];
        const QString text = old->text();
        m_vm[i] = createLuaEditor(look, this);
        m_loading = true;
        m_vm[i]->setText(text);
        m_loading = false;
        connect(m_vm[i], &QsciScintilla::textChanged, this, &Tlua编程界面::markChanged);
        old->deleteLater();
    }
    QsciScintilla *old = m_commlib;
    const QString text = old->text();
    m_commlib = createLuaEditor(look, this);
    m_loading = true;
    m_commlib->setText(text);
    m_loading = false;
    connect(m_commlib, &QsciScintilla::textChanged, this, &Tlua编程界面::markChanged);
    old->deleteLater();
    rebuildPages();
}

void Tlua编程界面::addtocodelib()
{
    QsciScintilla *ed = currentEditor();
    if (!ed || !codelib_cnt.isOpen() || !ed->hasSelectedText())
        return;
    const QString name = m_dialogs.askName(act_addtocodelib->text(), QString());
    if (name.isEmpty())
        return;
    QString error;
    if (!luacodelib::add(codelib_cnt, name, ed->selectedText(), &error))
        prompt().showError(error);
}

void Tlua编程界面::crfromclib()
{
    QsciScintilla *ed = currentEditor();
    if (!ed || !codelib_cnt.isOpen())
        return;
    const QString name = m_dialogs.pickProject(act_crfromclib->text(), luacodelib::names(codelib_cnt));
    if (name.isEmpty())
        return;
    QString code, error;
    if (!luacodelib::code(codelib_cnt, name, code, &error)) {
        prompt().showError(error);
        return;
    }
    ed->insert(code);
}

void Tlua编程界面::saveastxt()
{
    const QString file = m_dialogs.pickFile(true, getmsgstr(QStringLiteral("msg_seltxtoutdir")),
                                            luadefaultindexname(GLuaCodeInfo.luacodename));
    if (file.isEmpty())
        return;
    TLuaTxtProject p;
    p.luaname = GLuaCodeInfo.luacodename;
    for (int i = 0; i < GLuaCodeInfo.LuaVmcount; ++i)
        p.vmtexts << m_vm[size_t(i)]->text();
    p.commlib = m_commlib->text();
    const TLuaTxtResult r = luaexporttotxt(file, p);
    if (!r.text.isEmpty())
        prompt().showMessage(r.text);
}

void Tlua编程界面::loadfromtxt()
{
    const QString file = m_dialogs.pickFile(false, getmsgstr(QStringLiteral("msg_showloadfromtxt")), QString());
    if (file.isEmpty())
        return;
    TLuaTxtProject p;
    p.luaname = GLuaCodeInfo.luacodename;
    const TLuaTxtResult r = luaimportfromtxt(file, p);
    if (!r.ok) {
        if (!r.text.isEmpty())
            prompt().showMessage(r.text);
        return;
    }
    m_loading = true;
    for (int i = 0; i < int(p.vmtexts.size()) && i < kLuaMaxVmCount; ++i)
        m_vm[size_t(i)]->setText(p.vmtexts.at(i));
    m_commlib->setText(p.commlib);
    m_loading = false;
    setVmCount(int(p.vmtexts.size()));
    if (!r.text.isEmpty())
        prompt().showMessage(r.text);
    GSynDataChanged = 1;
}
