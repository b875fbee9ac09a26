/*
 * Drives GCR's mock prompter, which is global to the process: construction starts it, the answer
 * methods queue replies, destruction stops it.
 */
#include "support/keyring_prompter.h"

#define GCR_API_SUBJECT_TO_CHANGE
#include <gcr/gcr-base.h>

#include <stdexcept>

namespace tolvarin::test {

KeyringPrompter::KeyringPrompter() {
    const gchar* name = gcr_mock_prompter_start();
    if (name == nullptr) throw std::runtime_error("GCR's prompter did not start on the session bus");
    bus_name_ = name;
}

KeyringPrompter::~KeyringPrompter() { gcr_mock_prompter_stop(); }

void KeyringPrompter::answer_with(std::string_view password) {
    // A string_view need not end in a zero byte, which the C call relies on.
    const std::string text(password);
    gcr_mock_prompter_expect_password_ok(text.c_str(), nullptr);
}

void KeyringPrompter::cancel_next() { gcr_mock_prompter_expect_password_cancel(); }

bool KeyringPrompter::expecting() const { return gcr_mock_prompter_is_expecting() != FALSE; }

}  // namespace tolvarin::test
