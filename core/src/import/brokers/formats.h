// One accessor per broker format; each format's file defines its own.
#pragma once

#include "core/import/brokers/broker_format.h"

namespace quillmark::core::import {

const BrokerFormat& tradovate_format();
const BrokerFormat& tradovate_orders_format();
const BrokerFormat& mt5_format();
const BrokerFormat& ninjatrader_format();
const BrokerFormat& topstepx_format();
const BrokerFormat& rithmic_format();
const BrokerFormat& tradingview_format();
const BrokerFormat& ibkr_format();
const BrokerFormat& ctrader_format();
const BrokerFormat& matchtrader_format();

}  // namespace quillmark::core::import
