#pragma once
// Event types shared by components of several platform parts.
#include <functional>

class QObject;

// A plain notification: the sender only.
using TNotifyEvent = std::function<void(QObject*)>;
