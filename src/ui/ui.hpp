#pragma once

// The UI toolkit in one include. A component is a function of its scope and its properties:
//
//   Node Counter(Scope& s, Signal<int> total, std::string label) {
//       auto clicks = s.use_signal(0);                    // local state, keyed by call order
//       s.use_effect([=] { total.set(clicks.get()); });   // after render, again on change
//       return el("div", {cls("counter")},
//                 el("span", {}, label + ": " + std::to_string(clicks.get())),  // subscribes
//                 el("button", {on_click([=] { clicks.update([](int& n) { ++n; }); })}, "+"));
//   }
//
//   Node App(Scope& s) {
//       auto total = s.use_signal(0);
//       auto dark = s.use_signal(false);
//       s.use_once([&] { s.spawn(ask_scheme(s.host(), dark)); });   // a Task<void> coroutine
//       return fragment(el("style", {}, CSS), component(Counter, total, std::string("Clicks")));
//   }
//
//   Runtime runtime(host);            // WebViewHost or HeadlessHost
//   runtime.mount(component(App));
//
// Writes to signals re-render their readers in one flush on the next idle turn of the main loop;
// events from the page bubble through the handlers, then flush at once.

#include "ui/edits.hpp"
#include "ui/host.hpp"
#include "ui/node.hpp"
#include "ui/runtime.hpp"
#include "ui/scope.hpp"
#include "ui/signal.hpp"
#include "ui/task.hpp"
