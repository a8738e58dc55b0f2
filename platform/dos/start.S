// The start of TPROBE.COM. DOS loads the program at offset 100h of one
// segment that CS, DS, ES and SS all hold, with SP at the top of it, and
// promises only the low 16 bits of every register. The code built with -m16
// addresses the stack through all of ESP, so its upper half is cleared
// before any C++ runs; then .bss is zeroed (by double words: the linker
// script aligns it to 4), the C++ start (entry.cc) reads
// the command tail and calls the static initialisers, and main runs.
  .code16
  .section .startup, "ax"
  .globl _start
_start:
  cld
  // A program of one 64 KB segment needs all of it: the first paragraph
  // past the memory DOS gave is at PSP:2.
  mov %cs, %ax
  mov 2, %dx
  sub %ax, %dx
  cmp $0x1000, %dx
  jb no_memory
  mov $__bss_start, %di
  mov $__bss_end, %cx
  sub %di, %cx
  shr $2, %cx
  xor %eax, %eax
  rep stosl
  movzwl %sp, %esp
  calll dos_start             // argc in EAX
  pushl $dos_argv
  pushl %eax
  calll _Z4mainiPPc           // main(int, char**): a plain function when freestanding
  pushl %eax
  calll dos_exit              // does not come back

// On standard error, as the refusal of an old DOS, so that a report sent to
// a file or NUL neither holds nor hides it.
no_memory:
  mov $0x4000, %ax
  mov $2, %bx
  mov $no_memory_end - no_memory_text, %cx
  mov $no_memory_text, %dx
  int $0x21
  mov $0x4C00, %ax            // status 0: the probe did not run
  int $0x21

no_memory_text:
  .ascii "TPROBE needs 64 KB of free memory\r\n"
no_memory_end:

// INT 24h: a disk error fails the call that met it (AL=3, DOS 3.1 and
// later), so that DOS never asks Abort, Retry, Fail.
  .globl dos_critical_error
dos_critical_error:
  mov $3, %al
  iret

// INT 23h: Ctrl-C or Ctrl-Break. The C++ side removes the temporary file
// being written and ends the program; it does not come back.
  .globl dos_break
// DOS calls it on the program's own stack, as it was at the INT 21h.
dos_break:
  mov %cs, %ax
  mov %ax, %ds
  mov %ax, %es
  movzwl %sp, %esp
  cld
  calll dos_on_break
