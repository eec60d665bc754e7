#include "devcomm/baseiohandle.h"

TBaseiohandle_class::TBaseiohandle_class()
{
    TBaseiohandle_class::initself();
}

QString TBaseiohandle_class::GetIOStateStr()
{
    return {};
}

void TBaseiohandle_class::SetOnIOHandleCfgChanged(TIOHandleCfgChangedEvent event)
{
    OnIOHandleCfgChanged = std::move(event);
}

void TBaseiohandle_class::initself()
{
    Inited = false;
    DownLinkObject = nullptr;
    UPLinkObject = nullptr;
    SubObject = nullptr;
}

int TBaseiohandle_class::ConfigIOHandleParam(void *, int, void *, int) { return -1; }
int TBaseiohandle_class::IOWrite(TDataIOBytes &, int) { return 0; }
int TBaseiohandle_class::IORead(TDataIOBytes &, int) { return 0; }
int TBaseiohandle_class::IOInCount() { return 0; }
int TBaseiohandle_class::IOCyProcess() { return 0; }
int TBaseiohandle_class::BuildCmd(TDataIOBytes &, int) { return 0; }
int TBaseiohandle_class::ProcessCmd(TDataIOBytes &, int) { return -1; }
int TBaseiohandle_class::GetKeepAlivedata(TDataIOBytes &, int) { return -1; }
