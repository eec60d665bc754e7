#pragma once

#include <cstdint>

#include <QString>

#include "devcomm/basetcpipclient.h"

// Records of a Lua-programmable controller as its module's settings describe it.

enum TVARNOLWorkMode : std::uint8_t { iwm_none = 0, iwm_mtcpcli = 1, iwm_mtcpsrv = 2 };

struct TVARNOLDeviceInfo
{
    std::uint8_t supportres1 = 255;
    std::uint8_t supportres2 = 0;
    std::uint8_t supportres3 = 0;
    std::uint8_t InputCount = 0;
    std::uint8_t OutputCount = 0;
    std::uint8_t adc_inputcount = 0;
    std::uint8_t InterSecCount = 5;
    std::uint8_t pwm_outputcount = 0;
    std::uint8_t th_inputcount = 0;
    std::uint8_t adc_outputcount = 0;
    std::uint8_t led_dispcount = 0;
    std::uint8_t varnoltypecode = 0;
    std::uint8_t flashtype = 0;
    std::uint8_t flashver1 = 0;
    std::uint8_t flashver2 = 0;
    std::uint8_t ExecMode = 1;
    QString fwver;
    std::uint32_t max_actitemcount = 0;
    std::uint32_t progport = 602;
    std::uint32_t luaprogport = 9100;
    std::uint32_t luadebugport = 9000;
    std::uint32_t luaprotrectmo = 250;
    std::uint32_t luaprotrecntsleep = 5000;
    std::int32_t 心跳包发送周期 = 4000;
    std::uint32_t mbtcpport = 502;
    std::uint32_t emport = 702;
    QString macaddr;
    std::int32_t commsucesscount = 0;
    std::int32_t commfalsecount = 0;
    QString devicecfgstr;
};

struct TVARNOLDeviceValues
{
    QString InputRawData;
    QString OutputRawData;
    QString th_InputRawData;
    QString adc_inputRawData;
    QString adc_outputRawData;
    QString pwm_onputRawData;
    QString rtc_rawdata;
    QString seccount;
};

struct TVARNOLComm_WorkInfo
{
    std::int32_t Mainid = 0;
    std::int32_t Parentid = 0;
    std::int32_t ImgIndex = 1;
    QString VARNOLType;
    QString VARNOLMemo;
    QString VARNOLParams; // the whole settings text
    TVARNOLWorkMode VARNOLWorkMode = iwm_none;
    TVARNOLDeviceInfo VARNOLDeviceInfo;
    TVARNOLDeviceValues VARNOLDeviceValues;
    std::int32_t QuerySleep = 10;
    std::int32_t cmdtmo = 50;
    std::int32_t ProgPort = 0;
    std::int32_t ExecMirrorPort = 0;
    std::int32_t ModbusTCPPort = 0;
};

enum TTCPIPClientMode : std::uint8_t { tcpipcli_Asyc = 0, tcpipcli_Block = 1 };

// Socket settings shared by the controller modules.
struct TTCPIPComm_WorkInfo
{
    std::int32_t NetToObjectSleep = 50;
    std::int32_t ObjectToNetSleep = 50;
    std::int32_t TCPIPTimeout = 10;
    std::int32_t ConnectMode = 0;
    std::int32_t ReConnectSleep = 2000;
    bool enkeepalive = false;
    std::int32_t keepalivetime = 2000;
    std::int32_t keepaliveinterval = 1000;
    std::int32_t NTObuffsize = 0x4000;
    std::int32_t OTNbuffsize = 0x4000;
    TTCPIPClientMode TCPIPClientMode = tcpipcli_Asyc;
};

// The client part: where the controller is, plus its own socket settings.
struct TVARNOLTCPIPClient_WorkInfo : TTCPIPClient_WorkInfo
{
    TTCPIPComm_WorkInfo NComm;
};

struct TVARNOL_WorkInfo
{
    TVARNOLComm_WorkInfo VARNOLComm_WorkInfo;
    TTCPIPComm_WorkInfo TCPIPComm_WorkInfo;
    TVARNOLTCPIPClient_WorkInfo TCPIPClient_WorkInfo;
};

// The size that tags a TVARNOL_WorkInfo with act 5003.
constexpr int SIZE_VARNOL_WORKINFO = 359;
