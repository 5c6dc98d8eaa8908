// Heap calls made inside perform routines (see alloc_counter.cpp).
#pragma once

namespace orvane::torture {

bool alloc_counter_available();   // false in the sanitizer build
void alloc_counter_arm();         // start counting (once the program runs)
long perform_allocations();
void* first_perform_allocation_caller();
void reset_perform_allocations();

// Every heap call (allocation or free), wherever it is made, while `on`: for
// programs that check a path allocates nothing.  Off at first.
void count_every_allocation(bool on);
long every_allocation();

}  // namespace orvane::torture
