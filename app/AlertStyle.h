#pragma once

namespace vyr::app {

// critical: failures (title "Erreur"); informational: summaries; warning: a refused import file.
enum class AlertStyle { warning = 0, informational = 1, critical = 2 };

} // namespace vyr::app
