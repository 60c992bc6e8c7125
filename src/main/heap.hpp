#pragma once

namespace quill::startup {

// Called first thing in main. Opening a blog reads every post into its own heap block, and on
// virtual machines the first touch of each 4 KiB page is a costly trap: about ten thousand of them
// for a 10k-post blog, most of its load time. The heap therefore grows once by a large step (only
// address space until used) that asks for transparent huge pages, which the kernel then grants
// 2 MiB at a time where it offers them on request. Without that kernel feature nothing changes.
void prefer_huge_heap_pages();

} // namespace quill::startup
