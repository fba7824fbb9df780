#pragma once

// What a verified SMS sign-in that still needs a password hands to the password setup. Kept in
// memory only, for the whole run: it survives moving between the sign-in pages and ends only
// when cleared.

#include "lib/state/state.h"

#include <QString>

#include <optional>

namespace auth {

struct PhonePasswordSetupDraft {
    QString phone;             // trimmed
    QString verificationCode;  // trimmed, as accepted
    QString loginToken;        // the verification's token

    friend bool operator==(const PhonePasswordSetupDraft &,
                           const PhonePasswordSetupDraft &) = default;
};

class PhonePasswordSetupDraftController
    : public state::Notifier<std::optional<PhonePasswordSetupDraft>> {
public:
    void save(QString loginToken, QString phone, QString verificationCode);
    void clear();

protected:
    std::optional<PhonePasswordSetupDraft> build(state::Ref &ref) override;
};

inline const state::NotifierProvider<PhonePasswordSetupDraftController>
    phonePasswordSetupDraftProvider("phonePasswordSetupDraftProvider");

}  // namespace auth
