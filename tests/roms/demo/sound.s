; Sound driver of the demo ROM: an SPC700 program stored as bytes in the ROM,
; uploaded by main.s through the IPL boot handshake to APU RAM $0200 and
; started at spc_entry.
;
; What it does:
;   - zeroes every S-DSP register, then programs the sample directory, two
;     voices and the master volume (echo stays off);
;   - signals SPC_READY on port 3 and waits for SPC_CMD_START on port 1;
;   - plays a 16-step loop: voice 0 a square-wave melody, voice 1 a
;     triangle-wave bass, one step every TEMPO_TICKS ticks of timer 0.
;
; Ports while running (CPU side addresses):
;   $2140 read  SPC_CMD_START once the tune plays (echo of the command)
;   $2141 read  step (0-15) most recently played
;   $2143 read  SPC_READY once the driver waits for the start command
;   $2141 write SPC_CMD_START starts the tune
; The command travels on port 1 because the IPL's final "jump" command leaves
; $00 there, so a stale value can never read as a start.
;
; APU RAM layout:
;   $0010-$0014 driver variables (direct page)
;   $0200       sample directory (DIR = $02), then BRR samples, code, tables

.include "spc700.inc"
.include "demo_ram.inc"

.export spc_image, spc_image_size, spc_entry

; S-DSP register numbers
DSP_VOLL   = $00                  ; voice registers, + $10 per voice
DSP_VOLR   = $01
DSP_PITCHL = $02
DSP_PITCHH = $03
DSP_SRCN   = $04
DSP_ADSR1  = $05
DSP_ADSR2  = $06
DSP_GAIN   = $07
DSP_MVOLL  = $0C
DSP_MVOLR  = $1C
DSP_EVOLL  = $2C
DSP_EVOLR  = $3C
DSP_KON    = $4C
DSP_KOF    = $5C
DSP_FLG    = $6C
DSP_DIR    = $5D
DSP_ESA    = $6D
DSP_EDL    = $7D

; SPC700 I/O registers
CONTROL  = $F1                    ; timer enables, port clear, IPL ROM
DSPADDR  = $F2
DSPDATA  = $F3
PORT0    = $F4
PORT1    = $F5
PORT3    = $F7
T0TARGET = $FA                    ; timer 0 divider, 8 kHz / value
T0OUT    = $FD                    ; timer 0 ticks since last read (4 bits)

; Timer 0 ticks every 160 / 8 kHz = 20 ms; a step lasts 8 ticks = 160 ms.
TIMER0_DIV  = 160
TEMPO_TICKS = 8

; Driver variables (direct page)
tempo    = $10                    ; ticks left in the current step
step     = $11                    ; next step to play (0-15)
voicebit = $12                    ; KON/KOF bit of the voice being set up
kof_mask = $13                    ; KOF register shadow
kon_mask = $14                    ; voices to key on this step

; Note bytes in the tune tables: 0 holds, NOTE_REST keys the voice off,
; otherwise an index into pitch_table (1 = C3 ... 37 = C6).
HOLD      = 0
NOTE_REST = $80
C3 = 1
D3 = 3
E3 = 5
F3 = 6
G3 = 8
A3 = 10
C5 = 25
D5 = 27
E5 = 29
F5 = 30
G5 = 32
A5 = 34
C6 = 37

.segment "RODATA"
spc_image:
.org SPC_LOAD

; Sample directory: start and loop address of each source.
spc_dir:
  .word brr_square, brr_square    ; SRCN 0: square wave
  .word brr_triangle, brr_triangle ; SRCN 1: triangle wave

; One period of 32 samples per source, two BRR blocks each: range 11,
; filter 0; the second block carries the loop and end flags. A nibble n
; decodes to (n << 11) >> 1, so +-7 gives +-7168.
brr_square:
  .byte $B0, $77,$77,$77,$77,$77,$77,$77,$77
  .byte $B3, $99,$99,$99,$99,$99,$99,$99,$99
brr_triangle:
  .byte $B0, $01,$23,$45,$67,$76,$54,$32,$10
  .byte $B3, $0F,$ED,$CB,$A9,$9A,$BC,$DE,$F0

spc_entry:
  spc_clrp
  spc_mov_x_imm $EF
  spc_mov_sp_x
  ; Mute and stop echo writes first so zeroing the rest is silent.
  spc_mov_dp_imm DSPADDR, DSP_FLG
  spc_mov_dp_imm DSPDATA, $60
  spc_mov_a_imm 0
  spc_mov_y_imm $7F
dsp_zero:                         ; every register but FLG = 0
  spc_cmp_y_imm DSP_FLG
  spc_beq dsp_zero_next
  spc_mov_dp_y DSPADDR
  spc_mov_dp_a DSPDATA
dsp_zero_next:
  spc_dec_y
  spc_bpl dsp_zero

  spc_mov_x_imm 0
dsp_load:                         ; (register, value) pairs up to a negative register
  spc_mov_a_absx dsp_settings
  spc_bmi dsp_loaded
  spc_mov_dp_a DSPADDR
  spc_inc_x
  spc_mov_a_absx dsp_settings
  spc_mov_dp_a DSPDATA
  spc_inc_x
  spc_bra dsp_load
dsp_loaded:
  spc_mov_dp_imm step, 0
  spc_mov_dp_imm kof_mask, 0
  spc_mov_dp_imm T0TARGET, TIMER0_DIV
  ; timer 0 on, CPU-to-APU port latches cleared, IPL ROM unmapped
  spc_mov_dp_imm CONTROL, $31
  spc_mov_dp_imm PORT3, SPC_READY

wait_start:
  spc_mov_a_dp PORT1
  spc_cmp_a_imm SPC_CMD_START
  spc_bne wait_start
  spc_mov_dp_a PORT0              ; acknowledge
  spc_mov_a_dp T0OUT              ; drop ticks counted while waiting
  spc_call play_step
  spc_mov_dp_imm tempo, TEMPO_TICKS
tick:
  spc_mov_a_dp T0OUT
  spc_beq tick
  spc_dbnz_dp tempo, tick
  spc_mov_dp_imm tempo, TEMPO_TICKS
  spc_call play_step
  spc_bra tick

; Plays the tune's next step on both voices and reports it on port 1.
play_step:
  spc_mov_dp_imm kon_mask, 0
  spc_mov_x_dp step
  spc_mov_dp_x PORT1
  spc_mov_a_absx tune_melody
  spc_mov_y_imm $00               ; voice 0 registers
  spc_mov_dp_imm voicebit, $01
  spc_call set_voice
  spc_mov_x_dp step
  spc_mov_a_absx tune_bass
  spc_mov_y_imm $10               ; voice 1 registers
  spc_mov_dp_imm voicebit, $02
  spc_call set_voice
  ; KOF before KON: the DSP keeps only the last KON value it sees between
  ; two polls, so both voices are keyed in one write.
  spc_mov_dp_imm DSPADDR, DSP_KOF
  spc_mov_a_dp kof_mask
  spc_mov_dp_a DSPDATA
  spc_mov_dp_imm DSPADDR, DSP_KON
  spc_mov_a_dp kon_mask
  spc_mov_dp_a DSPDATA
  spc_mov_a_dp step
  spc_inc_a
  spc_and_a_imm $0F
  spc_mov_dp_a step
  spc_ret

; A = note byte, Y = the voice's register base, voicebit = its KON/KOF bit.
; Sets the pitch and queues a key-on, or marks the voice keyed off.
set_voice:
  spc_cmp_a_imm HOLD
  spc_beq set_voice_done
  spc_bmi set_voice_rest
  spc_asl_a
  spc_mov_x_a                     ; X = note * 2 into pitch_table
  spc_mov_a_y
  spc_or_a_imm DSP_PITCHL
  spc_mov_dp_a DSPADDR
  spc_mov_a_absx pitch_table
  spc_mov_dp_a DSPDATA
  spc_mov_a_y
  spc_or_a_imm DSP_PITCHH
  spc_mov_dp_a DSPADDR
  spc_mov_a_absx pitch_table + 1
  spc_mov_dp_a DSPDATA
  spc_mov_a_dp voicebit
  spc_or_a_dp kon_mask
  spc_mov_dp_a kon_mask
  spc_mov_a_dp voicebit
  spc_eor_a_imm $FF
  spc_and_a_dp kof_mask
  spc_mov_dp_a kof_mask
set_voice_done:
  spc_ret
set_voice_rest:
  spc_mov_a_dp voicebit
  spc_or_a_dp kof_mask
  spc_mov_dp_a kof_mask
  spc_ret

dsp_settings:
  .byte DSP_DIR,   >spc_dir       ; sample directory page
  .byte DSP_ESA,   $FF            ; echo buffer out of the way (writes are off)
  .byte DSP_MVOLL, $60
  .byte DSP_MVOLR, $60
  ; voice 0: melody, square wave, short decay to half level
  .byte $00 | DSP_VOLL,  $28
  .byte $00 | DSP_VOLR,  $28
  .byte $00 | DSP_SRCN,  0
  .byte $00 | DSP_ADSR1, $DF      ; ADSR on, decay 5, attack 15
  .byte $00 | DSP_ADSR2, $72      ; sustain level 3, sustain rate 18
  ; voice 1: bass, triangle wave
  .byte $10 | DSP_VOLL,  $50
  .byte $10 | DSP_VOLR,  $50
  .byte $10 | DSP_SRCN,  1
  .byte $10 | DSP_ADSR1, $CF      ; ADSR on, decay 4, attack 15
  .byte $10 | DSP_ADSR2, $A8      ; sustain level 5, sustain rate 8
  .byte DSP_FLG,   $20            ; unmute; echo writes stay off
  .byte $FF

; Pitch for a 32-sample period: f * 32 / 32000 * $1000 = f * 4.096.
; Entry n is note n (entry 0 unused), semitones from C3.
pitch_table:
  .word 0
  .word  536,  568,  601,  637,  675,  715,  758,  803,  851,  901,  955, 1011 ; C3-B3
  .word 1072, 1135, 1203, 1274, 1350, 1430, 1515, 1606, 1701, 1802, 1909, 2023 ; C4-B4
  .word 2143, 2271, 2406, 2549, 2700, 2861, 3031, 3211, 3402, 3604, 3819, 4046 ; C5-B5
  .word 4286                                                                     ; C6

tune_melody:
  .byte E5, G5, C6, G5,  A5, HOLD, G5, E5,  F5, A5, G5, E5,  D5, E5, C5, NOTE_REST
tune_bass:
  .byte C3, HOLD, G3, HOLD,  F3, HOLD, C3, HOLD,  F3, HOLD, C3, HOLD,  G3, HOLD, C3, NOTE_REST

spc_image_end:
.reloc

spc_image_size = spc_image_end - SPC_LOAD

.assert tune_bass - tune_melody = 16, error, "tune tables must have 16 steps"
.assert spc_image_end <= $FFC0, error, "sound driver too large for APU RAM"
