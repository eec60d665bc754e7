#pragma once

#include <QString>

// Modes and records of the database service and of the windows that call it.

enum TManNodeMode : int { mnm_new, mnm_edit, mnm_delete, mnm_list };
enum TDBLVMode : int { dblvm_restable, dblvm_modtable };
enum TGetTableIDMode : int { gtim_unittreeid, gtim_resid, gtim_modid };
enum TSearchACTMode : int { sam_synfts };
enum TSaveRawDataMode : int { srdm_none, srdm_saveth };

// One point (ACTDEF row) of a module.
struct TACTDef
{
    int MAINID = 0;
    QString ACTNAME;
    QString ACTDEF;
    int PARENTID = 0;
    QString FRM_TITLE;
    QString POINT;
    QString ACTMEMO;
    QString PARAMS;
    int IMGINDEX = 0;
    QString DATATYPE;
    int ENACT = 0;
    QString MODULEMEMO;
};

// One product definition (DEVICEDEF row).
struct TDeviceDef
{
    int MAINID = 0;
    QString DEVLIST;
    QString CAT;
    QString DEVNAME;
    QString PARAMS;
    int PARENTID = 0;
    int SORTID = 0;
};

struct TDeviceDefClass
{
    TDeviceDef ADeviceDef;
};

// A node or module as the tree and the module base see it.
struct TCommNodeDataInfo
{
    int MainID = 0;
    QString NodeName;
    int PARENTID = 0;
    QString FULLTEXTSEARCH;
};

// Carries the new (sdata1) and the old (sdata2) node name through the key cascade, with the
// renamed node's old and new key: a descendant's key that starts with oldKey (as whole path
// elements) starts with newKey instead. Without the keys (no such node) every part equal to
// sdata2 is renamed.
struct TWithDataInfo
{
    QString sdata1;
    QString sdata2;
    QString oldKey;
    QString newKey;
};
