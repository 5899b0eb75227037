#pragma once

namespace quib {

// The tray icon's state, derived by Modell::zustand. The order is fixed.
enum class Symbolzustand {
    ruhig,       // nothing to do
    aktiv,       // uploads are pending
    abgewiesen,  // a file was not accepted
    neuVerbinden // no company, a company without token, or a row stopped for lack of access
};

} // namespace quib
