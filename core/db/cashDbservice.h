#pragma once

#include "basedbservicec.h"

// The database service with the write operations of the tree, the module rows and the root
// list. Exactly one exists; start-up creates it and hands it to the windows and the registry.
// Main thread only; failures as in TBasedbserivce_class.
class TCashDbserivce : public TBasedbserivce_class
{
public:
    // The level code of a node appended under a parent with level code parentCode: the
    // parent's code without its last character followed by "00"; none (NULL) for an empty one.
    static QVariant newNodeLeveCode(const QString &parentCode);

    // --- dictionary ---
    // The first entry of list itemname as a number in the process's locale; false (odata
    // unchanged) when the list is empty; DbError when the entry is not a number.
    bool initdefitem_Currency(const QString &itemname, double &odata);
    bool initdefitem_RFM(QObject *AForm, bool cleardata);
    bool cpyRFMtoNodeData(void *odata);

    // --- tree ---
    // Reads the node; true also when it does not exist (then zero and empty values).
    bool Comm_GetUnitTreeNodeInfo(int mainid, TCommNodeDataInfo &odata);
    bool Comm_GetResNodeInfo(int mainid, TCommNodeDataInfo &odata);
    // Renames a node in the keys of all its descendants and of their modules: the start of
    // each key that is the node's old key (its parent's path and OldFTS) takes NewFTS instead.
    bool UpdateFTSByMainID(int mainid, const QString &NewFTS, const QString &OldFTS,
                           TSearchACTMode ASearchActmode);
    void DoOnUpdateFTS(int mainid, const QSqlRecord &Searchres, TSearchACTMode sam,
                       TWithDataInfo *withdata, int reccount);
    // The walk of UpdateFTSByMainID with the renamed node's keys given in withdata.
    bool UpdateFTSByKeys(int mainid, TWithDataInfo &withdata, TSearchACTMode ASearchActmode);
    // Inserts, updates or deletes the tree row of the node dialog. formNodeName is the
    // dialog's name field; ANewTreeNodeData the node data the dialog edits (reloaded from the
    // row after an insert or update). An update rewrites the keys of the node's modules and
    // of its whole subtree in the same transaction, and keeps the node's icon.
    bool processUnitTree(const QString &formNodeName, TTreeNodeDataClass &ANewTreeNodeData,
                         const TTreeNodeDataClass *AParentTreeNodeData,
                         const TTreeNodeDataClass *AOldTreeNodeData, TManNodeMode ManNodeMode);
    // Root categories (dictionary list "ROOTLIST"); a name already there is refused on mnm_new.
    bool processRootList(const QString &RootNodeName, const QString &OldRootNodeName,
                         TManNodeMode ManNodeMode);

    // --- resources and modules ---
    bool processResdata(TLVNodeDataClass &ANewLVNodeData, const TLVNodeDataClass *AOldLVNodeData,
                        TManNodeMode ManNodeMode, TDBLVMode DBLVMode);
    // Inserts (mnm_new: mainid already taken with gtim_modid), updates or deletes (with its
    // points) the module row of ANewLVNodeData.ModuleInfo. A failed write leaves no row
    // behind: false, or DbError, means nothing was written and the caller drops the binding
    // it built for the module. The module cache follows the change.
    bool processModuledata(TLVNodeDataClass &ANewLVNodeData, const TLVNodeDataClass *AOldLVNodeData,
                           TManNodeMode ManNodeMode);

    bool ProcessSaveRawData(TSaveRawDataMode SaveRawDataMode, void *withdata, int withdatasize);
};
