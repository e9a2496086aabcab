! Goldens of the D edit descriptor (tests/base/format_d_descriptor_test.cpp): gfortran (Debian
! package gfortran): gfortran format_d_goldens.f90 -o d && ./d
program format_d_goldens
  double precision :: x(4) = (/ 1.0d0, -7.125d-3, 1.5d120, 0.0d0 /)
  double precision :: y(2)
  character(len=24) :: line = '  0.2500D+01 -0.3500E-01'
  write(*,'(4D23.15)') x
  write(*,'(2D10.3)') -1.0d-100, 123456.0d0
  read(line, '(2D12.4)') y
  write(*,'(2ES24.16)') y
end program
