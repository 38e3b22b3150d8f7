/*
 * Decodes the UTF-8 id of each focus report and emits focusChanged.
 */
#include "FocusUpdate.h"

FocusUpdate::FocusUpdate() = default;

FocusUpdate::~FocusUpdate() = default;

void FocusUpdate::OnFocusUpdate(FOCUS_TYPE type, const std::string& id)
{
    emit focusChanged(type, QString::fromUtf8(id.data(), static_cast<int>(id.size())));
}
