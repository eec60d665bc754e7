#pragma once

#include <QString>

// Module kinds; the text of each kind is what a MODULE row holds in module_handle.
enum TModuletype : int {
    mt_none = 0,
    mt_brmnet = 1,
    mt_ozt = 2,
    mt_sharehwcom = 3,
    mt_uartsms = 4,
    mt_brmlink = 5,
    mt_hwcomnet = 6,
    mt_drvtcpip = 7,
    mt_mbunit = 8,
    mt_varnol = 9,
    mt_mbconv = 10,
    mt_mbtcpdata = 11,
    mt_qix = 12,
    mt_luaide = 13,
    mt_vosk = 14,
    mt_mirrow = 15,
    mt_trtdb = 16,
    mt_gwctrl = 17,
    mt_rservice = 18,
};

// Exact, case-sensitive conversion of a kind text; any other text gives false and mt_none.
bool strtomoduletype(const QString &text, TModuletype &kind);
