# The default window icon: 16 x 16 RGBA pixels, row by row.
  .section .rodata.mq_default_window_icon,"a"
  .balign 16
  .globl mq_default_window_icon
  .type mq_default_window_icon, @object
mq_default_window_icon:
  .incbin MQ_DEFAULT_WINDOW_ICON
  .size mq_default_window_icon, .-mq_default_window_icon
  .section .note.GNU-stack,"",@progbits
