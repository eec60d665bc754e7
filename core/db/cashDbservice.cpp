/*
 * Writes tree nodes, resources, modules and root list entries to the database, and keeps the
 * search keys below a renamed node in step. A search key is a path of names joined by '|', so a
 * changed name has to be carried into the rows beneath it. processUnitTree writes the row, then
 * gives the old and new key to UpdateFTSByKeys, which walks the subtree and has DoOnUpdateFTS
 * rewrite the keys row by row. UpdateFTSByMainID starts the same walk from names and works the
 * keys out first. Changes that need several steps run inside a WriteScope, committed once they
 * have all succeeded.
 */
#include "cashDbservice.h"

#include <QLocale>

#include "core/db/dberror.h"
#include "core/db/unittreerows.h"

// The result is one character longer than the parent's code: "0100" loses its last character and
// gains two zeros, giving "01000". A one-character code gives just "00".
QVariant TCashDbserivce::newNodeLeveCode(const QString &parentCode)
{
    if (parentCode.isEmpty())
        return {};
    return QString(parentCode.left(parentCode.size() - 1) + QStringLiteral("00"));
}

// --- dictionary ---

bool TCashDbserivce::initdefitem_Currency(const QString &itemname, double &odata)
{
    QString text;
    getdefvalue(itemname, text, true);
    // An empty text is no error, but an entry of blanks is: it passes this test and then fails to
    // parse once trimmed.
    if (text.isEmpty())
        return false;
    bool ok = false;
    // Parsed by the system locale's rules, so the decimal sign an entry must use depends on the
    // machine: "1,5" is one and a half under a German locale.
    const double v = QLocale::system().toDouble(text.trimmed(), &ok);
    if (!ok)
        throw DbError(QStringLiteral("'%1' is not a valid currency value").arg(text));
    // Assigned only after a successful parse, so the caller's value survives the DbError as well.
    odata = v;
    return true;
}

bool TCashDbserivce::initdefitem_RFM(QObject *AForm, bool cleardata)
{
    Q_UNUSED(AForm);
    Q_UNUSED(cleardata);
    return true;
}

bool TCashDbserivce::cpyRFMtoNodeData(void *odata)
{
    Q_UNUSED(odata);
    return false;
}

// --- tree ---

bool TCashDbserivce::Comm_GetUnitTreeNodeInfo(int mainid, TCommNodeDataInfo &odata)
{
    TTreeNodeDataClass node;
    GetUnitTreeNodeByMainid(mainid, node);
    odata.MainID = node.NodeDataInfo.MainID;
    odata.NodeName = node.NodeDataInfo.NodeName;
    odata.PARENTID = node.NodeDataInfo.ParentID;
    odata.FULLTEXTSEARCH = node.NodeDataInfo.Fulltextsearch;
    return true;
}

bool TCashDbserivce::Comm_GetResNodeInfo(int mainid, TCommNodeDataInfo &odata)
{
    TLVNodeDataClass node;
    GetResNodeByMainid(mainid, node);
    odata.MainID = node.LVNodeData.MainID;
    odata.NodeName = node.LVNodeData.RESNAME;
    odata.PARENTID = node.LVNodeData.PARENTID;
    odata.FULLTEXTSEARCH = node.LVNodeData.FULLTEXTSEARCH;
    return true;
}

bool TCashDbserivce::UpdateFTSByMainID(int mainid, const QString &NewFTS, const QString &OldFTS,
                                       TSearchACTMode ASearchActmode)
{
    TWithDataInfo withdata;
    // sdata1 is the new name and sdata2 the old one; DoOnUpdateFTS relies on this order when it
    // has no keys to work with.
    withdata.sdata1 = NewFTS;
    withdata.sdata2 = OldFTS;
    // A descendant's key is the renamed node's key followed by its own path: only that start
    // is renamed, so a descendant whose own name contains (or equals) the old name keeps it.
    // The node's key is the parent's path and its name, with or without the rename written
    // yet; cutting the name off by its length, not at the last '|', keeps this right for a
    // name that holds a '|' itself.
    TTreeNodeDataClass node;
    // With no row or an empty key, oldKey stays empty and DoOnUpdateFTS falls back to swapping
    // names segment by segment.
    if (GetUnitTreeNodeByMainid(mainid, node) && !node.NodeDataInfo.Fulltextsearch.isEmpty()) {
        const QString key = node.NodeDataInfo.Fulltextsearch;
        // The starting value, kept when the key ends in neither name. A key without '|' makes
        // lastIndexOf return -1, so the length is 0 and the parent path is empty.
        QString parentPath = key.left(key.lastIndexOf(QLatin1Char('|')) + 1);
        // With key "A|B|New", NewFTS "New" and OldFTS "Old", the path is "A|B|", so oldKey becomes
        // "A|B|Old" and newKey "A|B|New". A row still holding "A|B|Old" gives the same pair
        // through the second branch. The '|' in the test keeps a name that is merely the tail of a
        // longer one from matching.
        if (!NewFTS.isEmpty() && key.endsWith(QLatin1Char('|') + NewFTS))
            parentPath = key.left(key.size() - NewFTS.size());
        else if (!OldFTS.isEmpty() && key.endsWith(QLatin1Char('|') + OldFTS))
            parentPath = key.left(key.size() - OldFTS.size());
        withdata.oldKey = parentPath + OldFTS;
        withdata.newKey = parentPath + NewFTS;
    }
    return UpdateFTSByKeys(mainid, withdata, ASearchActmode);
}

bool TCashDbserivce::UpdateFTSByKeys(int mainid, TWithDataInfo &withdata, TSearchACTMode ASearchActmode)
{
    // One scope spans the whole walk, so an exception at any row leaves before the commit.
    // processUnitTree calls this with a scope of its own already open.
    WriteScope tx(*this);
    SearchTreeInDb(
        mainid, ASearchActmode,
        [this](int id, const QSqlRecord &row, TSearchACTMode sam, TWithDataInfo *wd, int count) {
            DoOnUpdateFTS(id, row, sam, wd, count);
        },
        &withdata);
    tx.commit();
    return true;
}

// Row callback of the walk: works out the row's new key and passes it on together with the key it
// had. Without withdata there is nothing to rename and the row is left alone.
void TCashDbserivce::DoOnUpdateFTS(int mainid, const QSqlRecord &Searchres, TSearchACTMode sam,
                                   TWithDataInfo *withdata, int reccount)
{
    if (!withdata)
        return;
    const QString oldKey = fieldText(Searchres, QStringLiteral("FULLTEXTSEARCH"));
    // Known keys take precedence, because they change only the start of the path, whereas the
    // segment swap below hits the old name wherever it stands.
    if (!withdata->oldKey.isEmpty()) {
        DoSQLUpdateFTSByMainID(mainid, renameKeyPrefix(oldKey, withdata->oldKey, withdata->newKey), oldKey, sam,
                               reccount);
        return;
    }
    QStringList parts = oldKey.split(QLatin1Char('|'));
    // Whole segments are compared: renaming "Old" to "New" turns "A|Old|Older" into "A|New|Older".
    for (QString &p : parts) {
        if (p == withdata->sdata2)
            p = withdata->sdata1;
    }
    DoSQLUpdateFTSByMainID(mainid, parts.join(QLatin1Char('|')), oldKey, sam, reccount);
}

bool TCashDbserivce::processUnitTree(const QString &formNodeName, TTreeNodeDataClass &ANewTreeNodeData,
                                     const TTreeNodeDataClass *AParentTreeNodeData,
                                     const TTreeNodeDataClass *AOldTreeNodeData, TManNodeMode ManNodeMode)
{
    Q_UNUSED(AParentTreeNodeData);
    // n refers into ANewTreeNodeData, so reloading that object changes n too; values needed after
    // a reload are taken out first. On entry n.Fulltextsearch is the path in front of the name,
    // since the key is built by appending formNodeName to it.
    const TNodeDataInfo &n = ANewTreeNodeData.NodeDataInfo;
    switch (ManNodeMode) {
    case mnm_new: {
        int mainid = 0;
        GetTableID(mainid, gtim_unittreeid);
        WriteScope tx(*this);
        // For a new node n.NodeLeveCode is the parent's code, from which the child's is derived;
        // an edit writes the code as it stands. With the path "A|B|" and the name "C" the stored
        // key is "A|B|C".
        runSql(QStringLiteral("insert into unittree (mainid, nodename,nodebigcat,nodedata,nodelevecode,parentid,sortid,fulltextsearch,nodeuser,nodepwd)  values (:mainid,:nodename,:nodebigcat,:nodedata,:nodelevecode,:parentid,:sortid,:fulltextsearch, :nodeuser,:nodepwd)"),
               {{QStringLiteral("mainid"), mainid},
                {QStringLiteral("nodename"), formNodeName},
                {QStringLiteral("nodebigcat"), n.NodeBigCat},
                {QStringLiteral("nodedata"), n.NodeData},
                {QStringLiteral("nodelevecode"), newNodeLeveCode(n.NodeLeveCode)},
                {QStringLiteral("parentid"), n.ParentID},
                {QStringLiteral("sortid"), n.Sortid},
                {QStringLiteral("fulltextsearch"), n.Fulltextsearch + formNodeName},
                {QStringLiteral("nodeuser"), QString()},
                {QStringLiteral("nodepwd"), QString()}},
               QStringLiteral("inserting a tree node"));
        ANewTreeNodeData.NodeDataInfo.NodeName = formNodeName;
        // The new id was only a local until here; the reload brings it to the caller with the
        // other stored values.
        GetUnitTreeNodeByMainid(mainid, ANewTreeNodeData);
        tx.commit();
        return true;
    }
    case mnm_edit: {
        const int mainid = n.MainID;
        // Built before the reload, after which n.Fulltextsearch is the complete key: with path
        // "A|" and name "B" this gives "A|B", but built later it would give "A|BB".
        const QString newKey = n.Fulltextsearch + formNodeName;
        WriteScope tx(*this);
        // Has to be read before the update, which overwrites the old key that the subtree's rows
        // still start with.
        TTreeNodeDataClass stored;
        const bool haveStored = GetUnitTreeNodeByMainid(mainid, stored);
        // The dialog does not edit the icon: keep the one the row has.
        const QString icon = haveStored ? stored.NodeDataInfo.Iconfile : n.Iconfile;
        // The caller's record of the old name wins; without one the stored row supplies it.
        const QString oldName = AOldTreeNodeData ? AOldTreeNodeData->NodeDataInfo.NodeName
                                                 : stored.NodeDataInfo.NodeName;
        runSql(QStringLiteral(" update unittree set nodename = :nodename, nodebigcat = :nodebigcat, nodedata = :nodedata, nodelevecode = :nodelevecode,  parentid = :parentid, sortid = :sortid, fulltextsearch = :fulltextsearch, nodeuser = :nodeuser, nodepwd = :nodepwd, iconfile = :iconfile  where (mainid = :mainid)"),
               {{QStringLiteral("nodename"), formNodeName},
                {QStringLiteral("nodebigcat"), n.NodeBigCat},
                {QStringLiteral("nodedata"), n.NodeData},
                {QStringLiteral("nodelevecode"), n.NodeLeveCode},
                {QStringLiteral("parentid"), n.ParentID},
                {QStringLiteral("sortid"), n.Sortid},
                {QStringLiteral("fulltextsearch"), newKey},
                {QStringLiteral("nodeuser"), QString()},
                {QStringLiteral("nodepwd"), QString()},
                {QStringLiteral("iconfile"), icon.isEmpty() ? QVariant() : QVariant(icon)},
                {QStringLiteral("mainid"), mainid}},
               QStringLiteral("updating a tree node"));
        GetUnitTreeNodeByMainid(mainid, ANewTreeNodeData);
        // A module directly under the node carries the node's own key with no name added, so one
        // statement sets them all.
        runSql(QStringLiteral("  update Module set  fulltextsearch = :fulltextsearch where (PARENTID=:mainid) "),
               {{QStringLiteral("fulltextsearch"), newKey}, {QStringLiteral("mainid"), mainid}},
               QStringLiteral("updating module keys"));
        if (haveStored && !stored.NodeDataInfo.Fulltextsearch.isEmpty()) {
            // The keys as they were and are: nothing to work out from the names.
            TWithDataInfo withdata;
            withdata.sdata1 = ANewTreeNodeData.NodeDataInfo.NodeName;
            withdata.sdata2 = oldName;
            // Passing complete keys also covers a changed parent path: when "A|Old" becomes
            // "B|New", a descendant's "A|Old|C" becomes "B|New|C".
            withdata.oldKey = stored.NodeDataInfo.Fulltextsearch;
            withdata.newKey = newKey;
            UpdateFTSByKeys(mainid, withdata, sam_synfts);
        } else {
            // Reached when the row was missing or had no key. An existing row already holds the
            // new key by now, so UpdateFTSByMainID cuts the new name off its end to find the
            // parent path.
            UpdateFTSByMainID(mainid, ANewTreeNodeData.NodeDataInfo.NodeName, oldName, sam_synfts);
        }
        tx.commit();
        return true;
    }
    case mnm_delete:
        runSql(QStringLiteral("delete from unittree where mainid=:mainid"),
               {{QStringLiteral("mainid"), n.MainID}}, QStringLiteral("deleting a tree node"));
        return true;
    case mnm_list:
        break;
    }
    return true;
}

bool TCashDbserivce::processRootList(const QString &RootNodeName, const QString &OldRootNodeName,
                                     TManNodeMode ManNodeMode)
{
    Q_UNUSED(OldRootNodeName);
    const QString list = QStringLiteral("ROOTLIST");
    // Only adding and deleting reach the dictionary; the other modes return true without touching
    // it.
    if (ManNodeMode == mnm_new)
        return processdatadict(list, RootNodeName, mnm_new, true);
    if (ManNodeMode == mnm_delete)
        return processdatadict(list, RootNodeName, mnm_delete, false);
    return true;
}

// --- resources and modules ---

bool TCashDbserivce::processResdata(TLVNodeDataClass &ANewLVNodeData, const TLVNodeDataClass *AOldLVNodeData,
                                    TManNodeMode ManNodeMode, TDBLVMode DBLVMode)
{
    Q_UNUSED(AOldLVNodeData);
    // Only the resource table is written here; any other view mode returns true at once.
    if (DBLVMode != dblvm_restable)
        return true;
    TLVNodeDataInfo &d = ANewLVNodeData.LVNodeData;
    // A lambda, so that the values are read at the moment of the call: a new resource gets its id
    // after this point, and a hash built here would bind the id the caller passed in.
    auto values = [&d]() {
        return QVariantHash{{QStringLiteral("MAINID"), d.MainID},
                            {QStringLiteral("RESNAME"), d.RESNAME},
                            {QStringLiteral("RESINFO"), d.RESINFO},
                            {QStringLiteral("RESTYPE"), d.RESTYPE},
                            {QStringLiteral("ICONFILE"), d.ICONFILE},
                            {QStringLiteral("PARENTID"), d.PARENTID},
                            {QStringLiteral("FULLTEXTSEARCH"), d.FULLTEXTSEARCH},
                            {QStringLiteral("SORTID"), d.SORTID}};
    };
    switch (ManNodeMode) {
    case mnm_new: {
        int mainid = 0;
        GetTableID(mainid, gtim_resid);
        // Has to precede values(), which reads the id through the reference. It stays in the
        // caller's data even if the insert then throws.
        d.MainID = mainid;
        WriteScope tx(*this);
        runSql(requireNamedSql(QStringLiteral("AppendResNode")), values(), QStringLiteral("AppendResNode"));
        GetResNodeByMainid(mainid, ANewLVNodeData);
        tx.commit();
        return true;
    }
    case mnm_edit:
        runSql(requireNamedSql(QStringLiteral("UpdateResNodeBymainid")), values(),
               QStringLiteral("UpdateResNodeBymainid"));
        return true;
    case mnm_delete:
        runSql(requireNamedSql(QStringLiteral("DeleteResMainid")), values(), QStringLiteral("DeleteResMainid"));
        return true;
    case mnm_list:
        break;
    }
    return true;
}

bool TCashDbserivce::processModuledata(TLVNodeDataClass &ANewLVNodeData, const TLVNodeDataClass *AOldLVNodeData,
                                       TManNodeMode ManNodeMode)
{
    Q_UNUSED(AOldLVNodeData);
    const TModuleHandleInfo &m = ANewLVNodeData.ModuleInfo;
    const QVariantHash values{{QStringLiteral("MAINID"), m.mainid},
                              {QStringLiteral("modname"), m.modname},
                              {QStringLiteral("MODULE_PARAMS"), m.moduleparams},
                              {QStringLiteral("PARENTID"), m.parentid},
                              {QStringLiteral("module_handle"), m.modhandle},
                              {QStringLiteral("FULLTEXTSEARCH"), m.fulltextsearch},
                              {QStringLiteral("IMGINDEX"), m.imgindex}};
    bool written = true;
    switch (ManNodeMode) {
    case mnm_new: {
        WriteScope tx(*this);
        int affected = 0;
        runSql(requireNamedSql(QStringLiteral("AppendModule")), values, QStringLiteral("AppendModule"), &affected);
        // Only a row that is there and can be read back counts as added.
        TLVNodeDataClass reloaded = ANewLVNodeData;
        // If either condition fails, the scope ends without a commit and the method returns false.
        written = affected == 1 && GetResNodeByMainid(m.mainid, reloaded);
        if (written) {
            tx.commit();
            // The reload went into a copy, so ANewLVNodeData keeps what the caller passed when the
            // insert does not count.
            ANewLVNodeData = reloaded;
        }
        break;
    }
    case mnm_edit:
        runSql(requireNamedSql(QStringLiteral("UpdateModule")), values, QStringLiteral("UpdateModule"));
        break;
    case mnm_delete: {
        // Both deletes share one scope, so a failure in the second cannot leave points whose
        // module is gone.
        WriteScope tx(*this);
        runSql(QStringLiteral("delete from module where mainid=:mainid"), {{QStringLiteral("mainid"), m.mainid}},
               QStringLiteral("deleting a module"));
        runSql(QStringLiteral("delete from actdef where parentid=:parentid"),
               {{QStringLiteral("parentid"), m.mainid}}, QStringLiteral("deleting a module's points"));
        tx.commit();
        break;
    }
    // Returns before the cache is closed, as nothing was written.
    case mnm_list:
        return true;
    }
    // Closed now, reopened at its next use, so a reopen that fails cannot turn a committed
    // write into a reported failure.
    closeModuleCache();
    return written;
}

bool TCashDbserivce::ProcessSaveRawData(TSaveRawDataMode SaveRawDataMode, void *withdata, int withdatasize)
{
    Q_UNUSED(SaveRawDataMode);
    Q_UNUSED(withdata);
    Q_UNUSED(withdatasize);
    return false;
}
