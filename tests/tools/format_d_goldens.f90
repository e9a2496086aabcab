! Goldens of the D edit descriptor and of input scale factors (tests/base/format_d_descriptor_test.cpp): gfortran (Debian
! package gfortran): gfortran format_d_goldens.f90 -o d && ./d
program format_d_goldens
  double precision :: x(4) = (/ 1.0d0, -7.125d-3, 1.5d120, 0.0d0 /)
  double precision :: y(2)
  character(len=24) :: line = '  0.2500D+01 -0.3500E-01'
  character(len=40) :: scaled = '    1.5   2.5E+00  -325  0.25D-01'
  double precision :: z(4)
  write(*,'(4D23.15)') x
  write(*,'(2D10.3)') -1.0d-100, 123456.0d0
  read(line, '(2D12.4)') y
  write(*,'(2ES24.16)') y
  ! Scale factors on input: a field without exponent is divided by 10^k.
  read(scaled, '(1P,F7.1,E10.1,-2PF6.1,D10.2)') z
  write(*,'(4ES24.16)') z
end program
