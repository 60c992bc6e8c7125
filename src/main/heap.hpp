#pragma once

namespace quill::startup {

// Called first thing in main. Opening a blog reads every post into its own heap block, and on
// virtual machines the first touch of each 4 KiB page is a costly trap: about ten thousand of them
// for a 10k-post blog, most of its load time. The heap therefore grows once by a large step (only
// address space until used) that asks for transparent huge pages, which the kernel then grants
// 2 MiB at a time where it offers them on request. Worth it: bench/open_project on 10,000
// generated posts takes 0.37 s instead of 0.75 s (median of 7, a 2-CPU VM, THP "madvise"), for
// 2.5 MiB more peak memory. The settings are glibc's and hold for the whole process, WebKit
// included; without glibc, or without that kernel feature, nothing changes.
void prefer_huge_heap_pages();

} // namespace quill::startup
