// The start of TPROBE.EXE (platform/dos/exe.ld). DOS loads the program
// behind its program segment prefix, sets CS:IP and SS:SP from the header
// and leaves DS and ES at the prefix; it promises only the low 16 bits of
// every register. Once the memory is checked, SS:SP moves to the stack at
// the end of the data's segment; DS and ES are set to that segment; the
// code built with -m16 addresses the stack through all of ESP, so its upper
// half is cleared before any C++ runs; .bss is zeroed (by double words: the
// linker script aligns it to 4), the command tail is copied from the
// prefix, the C++ start (entry.cc) makes the arguments of it and calls the
// static initialisers, and main runs.
//
// The header asks DOS for the memory the program needs (e_maxalloc) but
// insists on none beyond the file (e_minalloc 0): DOS, MS-DOS and DOSBox
// alike, gives it what it asks for where that is free, else the largest
// block there is. Where DOS could not load the program at all, COMMAND.COM
// says so and leaves ERRORLEVEL as the command before it left it, which an
// installer's batch file would read as this run's status; so DOS loads it
// wherever the file fits, and the start-up itself refuses, with status 0,
// a block that ends before the stack's top. Until then the stack is the
// first 256 bytes of the code, below the entry point (the header's SS:SP is
// the code's segment and the entry's offset): a hardware interrupt that
// comes before the check, which DOS leaves enabled, writes there, inside
// the block, never past it.
  .code16
  .section .startup, "ax"
  .space 256
  .globl _start
_start:
  cld
  mov %es:2, %ax              // the first paragraph past the block
  mov %cs, %dx
  add $__paragraphs_from_code, %dx
  jc no_memory
  cmp %dx, %ax
  jb no_memory
  mov %cs, %ax
  add $__data_paragraph, %ax
  mov %ax, %ss                // no interrupt comes until SP is set too
  mov $__stack_top, %sp
  movzwl %sp, %esp
  mov %ax, %ds
  mov %es, dos_psp
  mov %ax, %es
  // The data's segment, where the handlers (which DOS calls with any DS)
  // find it.
  mov %ax, %cs:data_segment
  mov $__bss_start, %di
  mov $__bss_end, %cx
  sub %di, %cx
  shr $2, %cx
  xor %eax, %eax
  rep stosl
  // The tail: its length at offset 80h of the prefix, the characters and
  // a CR, 128 bytes in all.
  mov $0x80, %si
  mov $dos_command_tail, %di
  mov $64, %cx
  mov dos_psp, %ds
  rep movsw
  mov %es, %ax
  mov %ax, %ds
  // The C++ functions take their arguments in EAX, EDX and ECX
  // (-mregparm=3, CMakeLists.txt).
  calll dos_start             // argc in EAX
  mov $dos_argv, %edx
  calll _Z4mainiPPc           // main(int, char**): a plain function when freestanding
  calll dos_exit              // the status in EAX; does not come back

data_segment:
  .word 0

// On standard error, as the refusal of an old DOS, so that a report sent to
// a file or NUL neither holds nor hides it; still on the stack below the
// entry point.
no_memory:
  mov %cs, %ax
  mov %ax, %ds
  mov $0x4000, %ax
  mov $2, %bx
  mov $no_memory_end - no_memory_text, %cx
  mov $no_memory_text, %dx
  int $0x21
  mov $0x4C00, %ax            // status 0: the probe did not run
  int $0x21

no_memory_text:
  .ascii "TPROBE needs "
  .byte __needed_kb_tens, __needed_kb_ones
  .ascii " KB of free memory\r\n"
no_memory_end:

// INT 24h: a disk error fails the call that met it (AL=3, DOS 3.1 and
// later), so that DOS never asks Abort, Retry, Fail.
  .globl dos_critical_error
dos_critical_error:
  mov $3, %al
  iret

// INT 23h: Ctrl-C or Ctrl-Break. The C++ side removes the temporary file
// being written and ends the program; it does not come back. DOS calls it
// on the program's own stack, as it was at the INT 21h (MS-DOS puts the
// program's SS:SP back first; DOSBox never left them), with DS as DOS had
// it; the data's segment is taken from CS, which holds it in either case.
  .globl dos_break
dos_break:
  mov %cs:data_segment, %ax
  mov %ax, %ds
  mov %ax, %es
  movzwl %sp, %esp
  cld
  calll dos_on_break

// The program segment prefix's segment, kept where the zeroing of .bss
// does not reach.
  .data
  .globl dos_psp
  .p2align 1
dos_psp:
  .word 0
  .bss
  .globl dos_command_tail
dos_command_tail:
  .space 128
