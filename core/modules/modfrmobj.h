#pragma once

class TCashDbserivce;

// Carries the database service to module windows; one instance, handed to modules with act 3004.
// The service is not owned.
class TModFrmObj
{
public:
    TModFrmObj() = default;
    explicit TModFrmObj(TCashDbserivce *service) : CashDbserivce(service) {}
    TModFrmObj(const TModFrmObj &) = delete;
    TModFrmObj &operator=(const TModFrmObj &) = delete;

    TCashDbserivce *CashDbserivce = nullptr;
};
