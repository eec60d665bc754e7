#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

#include "core/gui/queryuntitreew.h"

class QLineEdit;
class QListWidget;
class TCashDbserivce;
class TModuleDist;

// The module search: modules whose name or key holds the typed text (network-device rows
// excepted). "定位" hands back the chosen modules (qam_goto), "列表" every module found
// (qam_list); closing gives qam_none. Main thread; a search that cannot run is told through
// the prompter.
class Tquerymodulew final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tquerymodulew)

public:
    explicit Tquerymodulew(QWidget *parent = nullptr);

    // Takes the service, the registry and the system GUID and resets the mode.
    void intself(TCashDbserivce *service, TModuleDist *registry, const QString &GGUID);
    bool prepared() const { return SelfCashDbserivce != nullptr; }
    void startQuery();
    // The MAINIDs of the chosen rows (qam_goto) or of every row found (qam_list).
    QStringList GetResList() const;

    TCashDbserivce *SelfCashDbserivce = nullptr;
    TModuleDist *SelfModuleDist = nullptr;
    QString GGUID;
    TQueryACTMode GQueryACTMode = qam_none;

    QLineEdit *lbledtModule = nullptr;
    QListWidget *grid = nullptr;

private:
    QList<int> m_found;
};
