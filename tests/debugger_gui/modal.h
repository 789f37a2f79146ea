#pragma once
// Answering the modal dialogs that a command opens.
#include <gtest/gtest.h>

#include <QInputDialog>

#include "modal_support.h"

// Runs `act` on the next modal dialog once it is up (the caller then opens it).
inline void OnModal(std::function<void(QWidget*)> act) { OnNextModal(std::move(act)); }

// Answers the next input dialog with text, or cancels it when text is null.
inline void OnModalInput(const char* text) {
    OnNextModal([text](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        if (!text) {
            dialog->reject();
            return;
        }
        dialog->setTextValue(text);
        dialog->accept();
    });
}
