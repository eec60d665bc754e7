#pragma once

#include "core/modules/basemodulebindc.h"

// The binding used for every module: its sinks put the module's TGUIIntfInfo into the module state
// pool and post the slot index to the main window.
class TModulesBind_msg final : public TBaseModulesBindClass
{
public:
    TModulesBind_msg() = default;
    ~TModulesBind_msg() override;

    // Act 403 from any thread: 415 (event text) posts $0466 only when the text changed, 416
    // (real-time state) always posts $0465. Records of another size or without a valid slot are dropped.
    void DoUpdateGUIItem(TBaseModulesObjClass *Sender, int act, const void *Withdata, int WithDatasize) override;
    // Act 423: MsgType 2503 posts $0467.
    void DoPostMsgToMainFrm(TBaseModulesObjClass *Sender, int act, const void *Withdata, int WithDatasize) override;
};
