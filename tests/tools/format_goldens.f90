! Writes the reference outputs of the run-time format tests with gfortran's own formatted I/O:
! format_write.txt (format, values, the lines written) and format_read.txt (format, records,
! target types, status and values read). Run through format_goldens.sh.
module golden_io
  implicit none
  integer, parameter :: u = 21
  integer, parameter :: ur = 22
  character(len=*), parameter :: scratch = 'format_goldens_records.tmp'

  interface v
    module procedure v_i4, v_i8, v_r4, v_r8, v_l, v_a
  end interface v
  interface va
    module procedure va_i4, va_i8, va_r4, va_r8
  end interface va

contains

  subroutine begin(f)
    character(len=*), intent(in) :: f
    write (u, '(A)') '@case'
    write (u, '(A)') 'F '//f
  end subroutine begin

  subroutine out()
    write (u, '(A)') '@out'
  end subroutine out

  subroutine fin()
    write (u, '(A)') '@end'
  end subroutine fin

  subroutine v_i4(x)
    integer(4), intent(in) :: x
    write (u, '(A,I0)') 'V i4 ', x
  end subroutine v_i4
  subroutine v_i8(x)
    integer(8), intent(in) :: x
    write (u, '(A,I0)') 'V i8 ', x
  end subroutine v_i8
  subroutine v_r4(x)
    real(4), intent(in) :: x
    write (u, '(A,ES16.8E2)') 'V r4 ', x
  end subroutine v_r4
  subroutine v_r8(x)
    real(8), intent(in) :: x
    write (u, '(A,ES26.17E3)') 'V r8 ', x
  end subroutine v_r8
  subroutine v_l(x)
    logical, intent(in) :: x
    write (u, '(A,L1)') 'V l ', x
  end subroutine v_l
  subroutine v_a(x)
    character(len=*), intent(in) :: x
    write (u, '(A)') 'V a ['//x//']'
  end subroutine v_a

  subroutine va_i4(x)
    integer(4), intent(in) :: x(:)
    integer :: i
    do i = 1, size(x)
      call v(x(i))
    end do
  end subroutine va_i4
  subroutine va_i8(x)
    integer(8), intent(in) :: x(:)
    integer :: i
    do i = 1, size(x)
      call v(x(i))
    end do
  end subroutine va_i8
  subroutine va_r4(x)
    real(4), intent(in) :: x(:)
    integer :: i
    do i = 1, size(x)
      call v(x(i))
    end do
  end subroutine va_r4
  subroutine va_r8(x)
    real(8), intent(in) :: x(:)
    integer :: i
    do i = 1, size(x)
      call v(x(i))
    end do
  end subroutine va_r8

  ! One whole case for a list of values of one type.
  subroutine w_r8(f, x)
    character(len=*), intent(in) :: f
    real(8), intent(in) :: x(:)
    call begin(f); call va(x); call out()
    write (u, f) x
    call fin()
  end subroutine w_r8
  subroutine w_r4(f, x)
    character(len=*), intent(in) :: f
    real(4), intent(in) :: x(:)
    call begin(f); call va(x); call out()
    write (u, f) x
    call fin()
  end subroutine w_r4
  subroutine w_i4(f, x)
    character(len=*), intent(in) :: f
    integer(4), intent(in) :: x(:)
    call begin(f); call va(x); call out()
    write (u, f) x
    call fin()
  end subroutine w_i4
  subroutine w_i8(f, x)
    character(len=*), intent(in) :: f
    integer(8), intent(in) :: x(:)
    call begin(f); call va(x); call out()
    write (u, f) x
    call fin()
  end subroutine w_i8

  ! ---- input cases ----------------------------------------------------------------------
  ! Records are given joined by '|'. mode 'unit' reads them from a file, 'text' from one
  ! internal record (the text before the first '|').
  subroutine rbegin(mode, f, recs, types)
    character(len=*), intent(in) :: mode, f, recs, types
    integer :: a, b
    write (u, '(A)') '@read '//mode
    write (u, '(A)') 'F '//f
    a = 1
    do
      if (len(recs) == 0) exit
      b = index(recs(a:), '|')
      if (b == 0) then
        write (u, '(A)') 'R ['//recs(a:)//']'
        exit
      end if
      write (u, '(A)') 'R ['//recs(a:a + b - 2)//']'
      a = a + b
    end do
    write (u, '(A)') 'T '//types
    if (mode == 'unit') then
      open (ur, file=scratch, status='replace')
      if (len(recs) > 0) then
        a = 1
        do
          b = index(recs(a:), '|')
          if (b == 0) then
            write (ur, '(A)') recs(a:)
            exit
          end if
          write (ur, '(A)') recs(a:a + b - 2)
          a = a + b
        end do
      end if
      close (ur)
      open (ur, file=scratch, status='old')
    end if
  end subroutine rbegin

  subroutine rstatus(ios)
    integer, intent(in) :: ios
    integer :: s
    s = ios
    if (s > 0) s = 1
    write (u, '(A)') '@got'
    write (u, '(A,I0)') 'S ', s
  end subroutine rstatus

  subroutine rfin(mode)
    character(len=*), intent(in) :: mode
    if (mode == 'unit') close (ur, status='delete')
    write (u, '(A)') '@end'
  end subroutine rfin

  function first_record(recs) result(r)
    character(len=*), intent(in) :: recs
    character(len=:), allocatable :: r
    integer :: b
    b = index(recs, '|')
    if (b == 0) then
      r = recs
    else
      r = recs(1:b - 1)
    end if
  end function first_record

  subroutine r_i4(mode, f, recs, n)
    character(len=*), intent(in) :: mode, f, recs
    integer, intent(in) :: n
    integer(4) :: x(n)
    integer :: ios, i
    character(len=4*n) :: types
    character(len=:), allocatable :: rec
    types = repeat('i4 ', n)
    x = -777
    call rbegin(mode, f, recs, trim(types))
    if (mode == 'unit') then
      read (ur, f, iostat=ios) x
    else
      rec = first_record(recs)
      read (rec, f, iostat=ios) x
    end if
    call rstatus(ios)
    if (ios == 0) then
      do i = 1, n
        call v(x(i))
      end do
    end if
    call rfin(mode)
  end subroutine r_i4

  subroutine r_i8(mode, f, recs, n)
    character(len=*), intent(in) :: mode, f, recs
    integer, intent(in) :: n
    integer(8) :: x(n)
    integer :: ios, i
    character(len=4*n) :: types
    character(len=:), allocatable :: rec
    types = repeat('i8 ', n)
    x = -777
    call rbegin(mode, f, recs, trim(types))
    if (mode == 'unit') then
      read (ur, f, iostat=ios) x
    else
      rec = first_record(recs)
      read (rec, f, iostat=ios) x
    end if
    call rstatus(ios)
    if (ios == 0) then
      do i = 1, n
        call v(x(i))
      end do
    end if
    call rfin(mode)
  end subroutine r_i8

  subroutine r_r8(mode, f, recs, n)
    character(len=*), intent(in) :: mode, f, recs
    integer, intent(in) :: n
    real(8) :: x(n)
    integer :: ios, i
    character(len=4*n) :: types
    character(len=:), allocatable :: rec
    types = repeat('r8 ', n)
    x = -777
    call rbegin(mode, f, recs, trim(types))
    if (mode == 'unit') then
      read (ur, f, iostat=ios) x
    else
      rec = first_record(recs)
      read (rec, f, iostat=ios) x
    end if
    call rstatus(ios)
    if (ios == 0) then
      do i = 1, n
        call v(x(i))
      end do
    end if
    call rfin(mode)
  end subroutine r_r8

  subroutine r_r4(mode, f, recs, n)
    character(len=*), intent(in) :: mode, f, recs
    integer, intent(in) :: n
    real(4) :: x(n)
    integer :: ios, i
    character(len=4*n) :: types
    character(len=:), allocatable :: rec
    types = repeat('r4 ', n)
    x = -777
    call rbegin(mode, f, recs, trim(types))
    if (mode == 'unit') then
      read (ur, f, iostat=ios) x
    else
      rec = first_record(recs)
      read (rec, f, iostat=ios) x
    end if
    call rstatus(ios)
    if (ios == 0) then
      do i = 1, n
        call v(x(i))
      end do
    end if
    call rfin(mode)
  end subroutine r_r4

end module golden_io

program format_goldens
  use golden_io
  use, intrinsic :: ieee_arithmetic
  implicit none
  real(8) :: x10(10), x25(25), x12(12)
  real(4) :: s10(10)
  integer(4) :: k10(10), k7(7)
  integer(8) :: big, big2
  integer :: i
  character(len=40) :: runtime_fmt
  character(len=5) :: c5
  character(len=3) :: c3
  character(len=12) :: c12
  integer(4) :: j1, j2
  integer(8) :: j8
  real(8) :: d1
  real(4) :: f1, f2
  integer :: ios
  character(len=:), allocatable :: rec

  ! ======================================================================================
  open (u, file='format_write.txt', status='replace')

  ! General editing at the edges of the fixed range, as matrices are printed.
  x10 = [0.1d0, 9999.5d0, -0.0d0, 1d-5, 123.456d0, 0d0, 1234.56d0, 12345d0, 0.01d0, 1.5d0]
  call w_r8('(10g12.4)', x10)
  s10 = real(x10, 4)
  call w_r4('(10g12.4)', s10)
  call w_r8('(10g12.4)', [0.09999d0, 0.099995d0, 0.0999949d0, 9999.4d0, 9999.49d0, &
                          -9999.5d0, 0.95d0, 99.995d0, 1d100, -1d-100])
  call w_r4('(10g12.4)', [0.09999, 0.099995, 0.0999949, 9999.4, 9999.49, &
                          -9999.5, 0.95, 99.995, 1e30, -1e-30])
  call w_r8('(g10.1,g10.2,g17.4,g12.4e3,g12.4e1)', [0.95d0, -0.995d0, 9.9995d0, 123.456d0, 1d-12])

  ! Matrix rows under the default layouts.
  call w_r8('(10g12.4/)', [1.5d0, -2.25d0, 3d0])
  x10 = [(dble(i) / 3d0, i=1, 10)]
  call w_r8('(10g12.4/)', x10)
  x25 = [(dble(i) * 1.1d0 - 7d0, i=1, 25)]
  call w_r8('(10g12.4/)', x25)
  k10 = [(i * i * 1000 - 30000, i=1, 10)]
  call w_i4('(10I12/)', k10)
  call w_i4('(10I12/)', [1, -2, 3])
  x12 = [(1d0 / dble(i) - 0.25d0, i=1, 12)]
  call w_r8('(9g12.5)', x12)
  call w_r8('(20g12.5)', x12(1:5))
  call w_r8('(100(f7.2,x))', x12(1:5))
  call w_r8('(10000f12.4)', x12(1:4))
  call w_r8('(100F10.5)', [1d0, -1d0, 12345.678d0])
  call w_r8('(20F12.4)', x25)
  call w_r4('(20F8.2)', real(x25(1:7), 4))

  ! Layouts of the system's reports.
  call begin('(I3,I3,I8,F14.6)')
  call v(1_4); call v(2_4); call v(12345_4); call v(-0.1234567d0); call out()
  write (u, '(I3,I3,I8,F14.6)') 1_4, 2_4, 12345_4, -0.1234567d0
  call fin()
  call begin('(I3,I3,I8,F14.6,F14.6)')
  call v(1_4); call v(2_4); call v(7_4); call v(3.25d0); call v(1d9); call out()
  write (u, '(I3,I3,I8,F14.6,F14.6)') 1_4, 2_4, 7_4, 3.25d0, 1d9
  call fin()
  big = 4294967296_8; big2 = 9000000000_8
  call begin('(A,I15,A,I15,A,F10.4)')
  call v('memory increased from:'); call v(big); call v(' to:'); call v(big2)
  call v(' seconds:'); call v(0.03125d0); call out()
  write (u, '(A,I15,A,I15,A,F10.4)') 'memory increased from:', big, ' to:', big2, ' seconds:', 0.03125d0
  call fin()
  runtime_fmt = '(I5,":",3I11,2X,2I11)'
  call begin(trim(runtime_fmt))
  call va([12_4, 1_4, -2_4, 3_4, 400_4, 5000_4]); call out()
  write (u, runtime_fmt) 12_4, 1_4, -2_4, 3_4, 400_4, 5000_4
  call fin()
  call begin('(A,I6,A,G12.4)')
  call v('round'); call v(17_4); call v(' change'); call v(3.5e-7); call out()
  write (u, '(A,I6,A,G12.4)') 'round', 17_4, ' change', 3.5e-7
  call fin()
  call begin('(A,2I3,I10,A,L2)')
  call v('quadr'); call v(1_4); call v(2_4); call v(123456_4); call v(' sym'); call v(.true.); call out()
  write (u, '(A,2I3,I10,A,L2)') 'quadr', 1_4, 2_4, 123456_4, ' sym', .true.
  call fin()

  ! Tabs: column placement, overwriting to the left, tabs past the end.
  call begin('(T20,I3,T25,I2,T30,A)')
  call v(5_4); call v(12_4); call v('end'); call out()
  write (u, '(T20,I3,T25,I2,T30,A)') 5_4, 12_4, 'end'
  call fin()
  call w_r4('(T40,4F5.2)', [0.53, 0.83, 1.49, -1.0])
  call begin('(A,T40,I2)')
  call v('threshold'); call v(3_4); call out()
  write (u, '(A,T40,I2)') 'threshold', 3_4
  call fin()
  call begin('(I5,T3,A,TR2,I2,TL6,A)')
  call v(12345_4); call v('ab'); call v(7_4); call v('x'); call out()
  write (u, '(I5,T3,A,TR2,I2,TL6,A)') 12345_4, 'ab', 7_4, 'x'
  call fin()
  call w_i4('(I3,T1,"ab",T10,I2)', [1, 2])
  call w_i4('(I3,5X)', [1])
  call w_i4('(I3,5X,I2,TR4)', [1, 2])

  ! Records: "/", reversion, the unlimited group, ":".
  call w_i4('(I3/I3)', [1, 2])
  call w_i4('(I3/I3)', [1, 2, 3])
  call w_i4('(I3,/)', [1])
  call w_i4('(I3//)', [1])
  call w_i4('(I3,2/,I3)', [1, 2])
  k7 = [1, 22, 333, 4444, 5, 66, 777]
  call w_i4('(I3,(I4,I5))', k7)
  call w_i4('(2(I3),I4)', k7)
  call w_i4('(I2,2(I3,"a"),"z")', k7)
  call w_i4('(I2,2(I3,:,"a"),"z")', k7)
  call w_i4('(1X,2(I2,2(I3,"b")),"c",2(I1))', k7)
  call w_i4('(*(I4,:,","))', k7)
  call w_i4('(*(I4,","))', k7(1:3))
  call w_i4('(I4:" never")', [5])
  call w_i4('(I4," after")', [5])
  call w_i4('(3I4)', k7(1:2))
  call begin('(A,*(1X,F6.2))')
  call v('row'); call va([1.5d0, -2d0, 300d0]); call out()
  write (u, '(A,*(1X,F6.2))') 'row', 1.5d0, -2d0, 300d0
  call fin()
  call w_r8('(*(X,f0.12))', [1d0 / 3d0, -2d0, 0d0])
  call begin('(2(i0,x),f0.12)')
  call v(12_4); call v(345_4); call v(-0.1d0); call out()
  write (u, '(2(i0,x),f0.12)') 12_4, 345_4, -0.1d0
  call fin()
  call begin('(''title'',I3)')
  call out()
  write (u, '(''title'',I3)')
  call fin()
  call begin('(10g12.4/)')
  call out()
  write (u, '(10g12.4/)')
  call fin()

  ! Mixed kinds in one statement; G edits every type.
  call begin('(I4,I22,F10.3,F12.8,L3,A6)')
  call v(-7_4); call v(-9223372036854775807_8); call v(0.1); call v(0.1d0); call v(.false.)
  call v('text'); call out()
  write (u, '(I4,I22,F10.3,F12.8,L3,A6)') -7_4, -9223372036854775807_8, 0.1, 0.1d0, .false., 'text'
  call fin()
  call begin('(6G12.4)')
  call v(42_4); call v(42_8); call v(0.1); call v(0.1d0); call v(.true.); call v('abc'); call out()
  write (u, '(6G12.4)') 42_4, 42_8, 0.1, 0.1d0, .true., 'abc'
  call fin()
  call begin('(6(G0,1X))')
  call v(42_4); call v(-42_8); call v(0.1); call v(0.1d0); call v(.true.); call v('abc'); call out()
  write (u, '(6(G0,1X))') 42_4, -42_8, 0.1, 0.1d0, .true., 'abc'
  call fin()
  call begin('(A,1X,A3,A8,A,"|")')
  call v('abcdef'); call v('xy'); call v('xy'); call v(''); call out()
  write (u, '(A,1X,A3,A8,A,"|")') 'abcdef', 'xy', 'xy', ''
  call fin()
  call begin('(L1,L3,G0,G4.1,L)')
  call v(.true.); call v(.false.); call v(.true.); call v(.false.); call v(.true.); call out()
  write (u, '(L1,L3,G0,G4.1,L)') .true., .false., .true., .false., .true.
  call fin()

  ! G0 and G0.d as the diagonal files and record prints use them.
  x12 = [0.1d0, 1.5d0, -2d0 / 3d0, 0d0, -0d0, 1d-8, 123456789012345678d0, 1d20, 5d-300, &
         0.95d0, 12345.678d0, 1d16]
  call w_r8('(*(G0,:,1X))', x12)
  call w_r4('(*(G0,:,1X))', real(x12(1:8), 4))
  call w_r8('(*(G0.10,:,1X))', x12)
  call w_r4('(*(G0.10,:,1X))', real(x12(1:8), 4))
  call w_r8('(*(g0.4,1x))', x12)
  call w_r4('(*(g0.4,1x))', real(x12(1:8), 4))
  call w_r8('(G0.24,1X,G0.20,1X,G0.18)', [0.5d0, 1.2345d-8, -1.2345d-150])
  call w_r4('(G0.12,1X,G0.11,1X,G0.10)', [1.2345e-8, -1.2345e-8, -1.2345e30])

  ! Overflow and asterisks.
  call w_r8('(F5.2,F6.1,F4.1,F3.0,F2.0,F1.0)', [123.456d0, -99999d0, -0.05d0, -0.4d0, 0.4d0, 0d0])
  call w_r8('(F0.2,1X,F0.0,1X,F0.3,1X,F0.1,1X,F0.0)', [0.5d0, -0.4d0, -0.0001d0, 1234.56d0, 2.5d0])
  call w_r8('(G5.4,G8.4,G9.4,G3.1,G6.2)', [0.1d0, 1.5d0, 0.1234d0, 5d0, 0d0])
  call w_i4('(I3,I2,I4.3,I3.3,I0,I0.0,I5.0,I0.3)', [1000, -10, -5, -5, -2147483647, 0, 0, 5])
  call w_i8('(I20,I0,I19)', [-9223372036854775807_8 - 1_8, 9223372036854775807_8, &
                             -9223372036854775807_8 - 1_8])

  ! Exponent forms: three-digit exponents, Ee, ES, rounding.
  call w_r8('(E12.4,E12.4,E12.4,ES12.3,ES12.3)', [1d100, 1d-100, 1d300, 1d100, -1d-300])
  call w_r8('(E13.4E3,E10.4E1,E12.4E1,ES12.3E3,E9.2,E10.2)', [1d100, 1d100, 2.5d0, 1d-5, 1.5d0, -1.5d0])
  call w_r8('(E12.4,ES12.4,E9.3,ES9.2,E12.4E4)', [0d0, 0d0, -0d0, -0d0, 123d0])
  call w_r8('(ES10.0,ES12.2,E10.1,E12.6)', [2.5d0, 9.995d0, 0.95d0, 1d0 / 3d0])

  ! Negative zero and ties (processor rounding: nearest, ties to even on the exact binary value).
  call w_r8('(F6.2,E12.4,ES12.4,G12.4,F0.2,G0)', [-0d0, -0d0, -0d0, -0d0, -0.001d0, -0d0])
  call w_r8('(F5.2,F5.2,F5.2,F3.0,F3.0,F3.0,F4.1,F4.1,F5.1)', &
            [0.125d0, 0.375d0, 2.675d0, 0.5d0, 2.5d0, 3.5d0, 0.25d0, 0.35d0, -0.05d0])
  call w_r4('(F5.2,F5.2,F12.8,F3.0,F4.1,E10.2,G10.2,G10.2)', &
            [0.125, 0.1, 0.1, 2.5, 0.25, 0.125, 0.125, 0.995])
  call w_r8('(E10.2,E10.2,G10.2,G10.1,G10.1)', [0.125d0, 0.375d0, 0.125d0, 0.25d0, 0.35d0])

  ! Infinity and NaN.
  d1 = ieee_value(d1, ieee_positive_inf)
  call w_r8('(F12.4,F8.1,F7.1,F4.1,F3.1,G12.4,E9.2,G0,F0.1)', [d1, d1, d1, -d1, -d1, -d1, d1, -d1, d1])
  d1 = ieee_value(d1, ieee_quiet_nan)
  call w_r8('(F6.1,G12.4,F2.1,G0)', [d1, d1, d1, d1])

  ! Letters in either case, blanks inside the format, quoted texts with doubled quotes.
  call w_r8('( 2 f 6 . 2 , "it""s", '' it''''s'' , 1 x , e 1 0 . 2 )', [1.5d0, -2d0, 3d0])
  call w_i4('(i3 i3,i1 0)', [1, 2, 3])
  call w_i4('(i3,i3,)', [1, 2])

  close (u)

  ! ======================================================================================
  open (u, file='format_read.txt', status='replace')

  ! Fields that touch, reversion onto the next record.
  call r_i4('unit', '(10I7)', '      1     22    333   4444  55555 666666777777788888889999999-999999|'// &
            '      1      2      3      4     -5', 15)
  call r_i4('unit', '(12x,5i1)', 'ABCDEFGHIJKL12345', 5)
  call r_i4('unit', '(3I5)', '   12', 3)
  call r_i4('unit', '(3I5)', '1,22,333', 3)
  call r_i4('text', '(3I5)', '1,22,333', 3)
  call r_i4('unit', '(2I3)', '  1  2|  3  4|  5', 5)
  call r_i4('unit', '(I3/I3)', '  1xxx|  2', 2)
  call r_i4('unit', '(I3/I3)', '  1', 2)
  call r_i4('text', '(I3/I3)', '  1', 2)
  call r_i4('unit', '(I3)', '', 1)
  call r_i4('unit', '(T5,I2,T1,I2,TL1,I2,X,I1)', '12345678', 4)
  call r_i4('unit', '(2I5)', '  12  x3', 2)
  call r_i4('text', '(2I4)', '+ 1-  ', 2)
  call r_i4('text', '(2I6)', ' 1 2 3-    4', 2)
  call r_i4('text', '(I11)', ' 2147483648', 1)
  call r_i4('text', '(I11)', '-2147483648', 1)
  call r_i8('text', '(I20,I20)', ' 9223372036854775807-9223372036854775808', 2)
  call r_i8('text', '(I20)', ' 9223372036854775808', 1)

  ! Fixed-point input: embedded blanks, implied decimal point, exponents, signs alone.
  call r_r8('unit', '(3F8.2)', '1 2 3 4 -1 2 . 5 1.5 E 2', 3)
  call r_r8('unit', '(F5.2,F5.0,F5.3,F5.2)', '12345  123-1234 1e2 ', 4)
  call r_r8('text', '(4F10.2)', '     1.5E3    1.5D-2      15+2    1.5e 2', 4)
  call r_r8('text', '(5F5.2)', '+    -    -.   .    E+03 ', 5)
  call r_r8('text', '(3F5.1)', 'inf  -Inf  nan ', 3)
  call r_r8('text', '(F6.2)', '1.2.3 ', 1)
  call r_r8('text', '(F6.2)', '1e    ', 1)
  call r_r8('text', '(F8.0)', '1e10000 ', 1)
  call r_r8('text', '(F12.0,F12.0)', '123456789012345', 2)
  call r_r8('text', '(2F6.0)', '1,2,3 ', 2)
  call r_r8('unit', '(2F6.0)', '1.5,2.5', 2)
  call r_r4('text', '(3F12.0)', '         0.1 16777217   3.4e39', 3)
  call r_r4('text', '(F20.0)', '1.00000005960464478', 1)
  call r_r8('text', '(E10.2,ES10.2,G10.2)', '      1234   1.5e-2       -15', 3)
  call r_r8('text', '(2F12.0)', '      1e-400   -2.5e-320', 2)
  call r_r8('text', '(2F12.0)', ' 1e-400 -2.5e-320', 2)

  ! Mixed targets, skipped columns, text fields.
  call rbegin('unit', '(A5,1X,A3,2X,I3,F6.1,I12)', 'hello world  42  2.5 99999999999', 'a a i4 r8 i8')
  c5 = ''; c3 = ''; j1 = -777; d1 = -777; j8 = -777
  read (ur, '(A5,1X,A3,2X,I3,F6.1,I12)', iostat=ios) c5, c3, j1, d1, j8
  call rstatus(ios)
  call v(c5); call v(c3); call v(j1); call v(d1); call v(j8)
  call rfin('unit')
  call rbegin('text', '(A12,T3,A5,F3.0,I2,F3.1)', 'abc', 'a a r4 i4 r4')
  c12 = ''; c5 = ''; f1 = -777; j1 = -777; f2 = -777
  rec = 'abc'
  read (rec, '(A12,T3,A5,F3.0,I2,F3.1)', iostat=ios) c12, c5, f1, j1, f2
  call rstatus(ios)
  call v(c12); call v(c5); call v(f1); call v(j1); call v(f2)
  call rfin('text')
  call rbegin('unit', '(I2,2X,I2)', ' 1xx 2', 'i4 i4')
  j1 = -777; j2 = -777
  read (ur, '(I2,2X,I2)', iostat=ios) j1, j2
  call rstatus(ios)
  call v(j1); call v(j2)
  call rfin('unit')

  close (u)
end program format_goldens
