#pragma once

#include "devcomm/basedevthread.h"

#include <QString>

// One link of a chain of I/O handles. The base answers every operation with its neutral value;
// a handle that does real I/O overrides what it offers.
//
// The constructor runs the base initself only (C++ constructors do not dispatch to a subclass):
// a subclass with its own initself calls it from its own constructor.
class TBaseiohandle_class
{
public:
    TBaseiohandle_class();
    virtual ~TBaseiohandle_class() = default;
    TBaseiohandle_class(const TBaseiohandle_class &) = delete;
    TBaseiohandle_class &operator=(const TBaseiohandle_class &) = delete;

    virtual QString GetIOStateStr();
    virtual void SetOnIOHandleCfgChanged(TIOHandleCfgChangedEvent event);
    virtual void initself();
    virtual int ConfigIOHandleParam(void *Sender, int act, void *Withdata, int WithDatasize);
    virtual int IOWrite(TDataIOBytes &data, int size);
    virtual int IORead(TDataIOBytes &data, int size);
    virtual int IOInCount();
    virtual int IOCyProcess();
    virtual int BuildCmd(TDataIOBytes &data, int size);
    virtual int ProcessCmd(TDataIOBytes &data, int size);
    virtual int GetKeepAlivedata(TDataIOBytes &data, int size);

    bool Inited = false;
    TBaseiohandle_class *DownLinkObject = nullptr;  // not owned
    TBaseiohandle_class *UPLinkObject = nullptr;    // not owned
    TBaseiohandle_class *SubObject = nullptr;       // not owned
    TIOHandleCfgChangedEvent OnIOHandleCfgChanged;
};
