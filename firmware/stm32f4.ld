/* Memory both images fit: the F401RE's 512 KiB of flash and 96 KiB of SRAM, which the F405 has
   too (it has more of both). The image is a few KiB. */
ENTRY(reset_handler)

MEMORY
{
    FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 512K
    RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 96K
}

_sram = ORIGIN(RAM);
_estack = ORIGIN(RAM) + LENGTH(RAM);

SECTIONS
{
    /* The core fetches the stack pointer and the reset vector from the first two words. */
    .isr_vector :
    {
        KEEP(*(.isr_vector))
    } > FLASH

    .text :
    {
        /* The fault path's counts, read back from the image by the tests: kept, though the code
           that uses them may have folded them in. */
        KEEP(*(.rodata.fault_clocks))
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
    } > FLASH

    .ARM.exidx :
    {
        *(.ARM.exidx* .gnu.linkonce.armexidx.*)
    } > FLASH

    /* Static constructors: kept against --gc-sections, run by reset_handler in this order. */
    .init_array :
    {
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    } > FLASH

    .data :
    {
        . = ALIGN(4);
        _sdata = .;
        *(.data .data.*)
        . = ALIGN(4);
        _edata = .;
    } > RAM AT > FLASH
    _sidata = LOADADDR(.data);

    .bss (NOLOAD) :
    {
        . = ALIGN(4);
        _sbss = .;
        /* The fault path's own stack, first: as far as can be from the main stack, which grows
           down towards the end of .bss. default_handler moves SP to its top. */
        . = ALIGN(8);
        KEEP(*(.bss.fault_stack))
        _fault_stack_top = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        _ebss = .;
    } > RAM

    /* The stack grows down from the end of RAM towards .bss; keep room for it. */
    ASSERT(_ebss + 4K <= _estack, "no room left for the stack")
}
