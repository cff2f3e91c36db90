# The main window's icon: a 256 x 256 RGBA PNG file.
  .section .rodata.mq_main_window_icon,"a"
  .globl mq_main_window_icon
  .type mq_main_window_icon, @object
mq_main_window_icon:
  .incbin MQ_MAIN_WINDOW_ICON
  .globl mq_main_window_icon_end
mq_main_window_icon_end:
  .size mq_main_window_icon, mq_main_window_icon_end-mq_main_window_icon
  .section .note.GNU-stack,"",@progbits
