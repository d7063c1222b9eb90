#pragma once
// The whole dialog layer.
#include "platform/ui/app.h"
#include "platform/ui/dc.h"
#include "platform/ui/dialog.h"
#include "platform/ui/edit.h"
#include "platform/ui/list_ctrl.h"
#include "platform/ui/menu.h"
#include "platform/ui/modal.h"
#include "platform/ui/types.h"
